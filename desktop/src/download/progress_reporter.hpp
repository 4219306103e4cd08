#pragma once

#include "core/json.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace qv::game {

// One move of the progress bar: the payload of "game-progress".
struct ProgressReport {
    std::string label;
    float percent = 0;

    bool operator==(const ProgressReport&) const = default;
};

// {"label", "percent"}; the percent is written in the shortest form that reads back as the same
// single-precision value (15 as 15.0), or null when it is not finite.
json to_json(const ProgressReport& report);

using ProgressEmitter = std::function<void(const ProgressReport&)>;
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// The one progress bar of an install or a launch. Stage changes show at once; the bytes of the
// downloads move the bar within a range and report at most once every 80 ms; the percentage sent
// never goes down. Safe from any thread: the counters and percentages are lock-free and the label,
// throttle and range locks are short and never nested; the reports go out one at a time, under the
// emitter lock, so the emitter must not call back into the reporter.
class ProgressReporter {
  public:
    static constexpr std::chrono::nanoseconds throttle{80'000'000};

    explicit ProgressReporter(ProgressEmitter emitter,
                              ProgressClock clock = &std::chrono::steady_clock::now);
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // Also writes the label as a launcher-log line, every time.
    void set_progress_label(std::string label);
    // Leaves the byte range; the byte counters are kept for a later range.
    void set_progress_percent(float percent);
    // From here the bytes fill the bar from start to end; the counters are not reset.
    void set_byte_range(float start, float end);
    void add_total_bytes(std::uint64_t bytes);
    void add_done_bytes(std::uint64_t bytes);
    // Takes back the bytes of a failed attempt.
    void subtract_done_bytes(std::uint64_t bytes);
    // A forced report is never throttled and restarts the 80 ms window.
    void emit_progress(bool force);

  private:
    struct ByteRange {
        bool active = false;
        float start = 0;
        float end = 0;
    };

    static constexpr std::chrono::steady_clock::rep throttle_ticks =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(throttle).count();

    bool claim_emission(bool force);
    float computed_percent();
    float raise_shown_percent(float percent);

    ProgressEmitter emitter_;
    ProgressClock clock_;
    std::atomic<std::uint64_t> total_bytes_{0};
    std::atomic<std::int64_t> done_bytes_{0};
    std::mutex label_mutex_;
    std::string label_;
    std::mutex emission_mutex_;
    std::chrono::steady_clock::time_point last_emission_;
    // last_emission_ for the unlocked look of claim_emission.
    std::atomic<std::chrono::steady_clock::rep> last_emission_ticks_;
    std::mutex emitter_mutex_;
    std::mutex range_mutex_;
    ByteRange range_;
    // Single-precision values kept as their bit patterns.
    std::atomic<std::uint32_t> base_percent_{0};
    std::atomic<std::uint32_t> shown_percent_{0};
};

} // namespace qv::game
