#pragma once

#include "core/json.hpp"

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
// never goes down. Safe from any thread: one lock keeps the bar's state, and the reports are sent
// after it is released, one at a time and in order, each with the newest state. A report due while
// another thread sends is left to that thread, so the emitter may call back into the reporter: its
// own report follows the one being sent.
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

    // Each takes the locked mutex_ and releases it before any report goes out.
    void report(std::unique_lock<std::mutex> lock, bool force);
    void send_reports(std::unique_lock<std::mutex> lock);
    // Under mutex_.
    ProgressReport next_report();

    const ProgressEmitter emitter_;
    const ProgressClock clock_;
    // Keeps everything below it.
    std::mutex mutex_;
    std::string label_;
    ByteRange range_;
    float base_percent_ = 0;
    float shown_percent_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::int64_t done_bytes_ = 0;
    std::chrono::steady_clock::time_point last_emission_;
    // A thread is sending reports; another report is due that it has not sent yet.
    bool sending_ = false;
    bool report_due_ = false;
};

} // namespace qv::game
