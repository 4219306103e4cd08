#include "download/progress_reporter.hpp"

#include "core/launcher_log.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace qv::game {
namespace {

// The JSON writer prints doubles; the double nearest to the float's shortest decimal form prints
// as that same form.
json percent_value(float percent) {
    if (!std::isfinite(percent)) {
        return nullptr;
    }
    std::array<char, 32> text{};
    auto written = std::to_chars(text.data(), text.data() + text.size(), percent);
    double value = 0;
    std::from_chars(text.data(), written.ptr, value);
    return value;
}

// Also maps NaN to 0, which would otherwise stick the bar: nothing compares above it.
float clamp_percent(float percent) {
    if (!(percent > 0.0f)) {
        return 0.0f;
    }
    return std::min(percent, 100.0f);
}

} // namespace

json to_json(const ProgressReport& report) {
    json object = json::object();
    object["label"] = report.label;
    object["percent"] = percent_value(report.percent);
    return object;
}

ProgressReporter::ProgressReporter(ProgressEmitter emitter, ProgressClock clock)
    : emitter_(std::move(emitter)), clock_(std::move(clock)),
      last_emission_(clock_() - std::chrono::seconds(1)) {}

void ProgressReporter::set_progress_label(std::string label) {
    append_launcher_log_str(label);
    std::unique_lock lock(mutex_);
    label_ = std::move(label);
    report(std::move(lock), true);
}

void ProgressReporter::set_progress_percent(float percent) {
    std::unique_lock lock(mutex_);
    range_.active = false;
    base_percent_ = percent;
    report(std::move(lock), true);
}

void ProgressReporter::set_byte_range(float start, float end) {
    std::unique_lock lock(mutex_);
    range_ = ByteRange{true, start, end};
    base_percent_ = start;
    report(std::move(lock), true);
}

void ProgressReporter::add_total_bytes(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    total_bytes_ += bytes;
}

void ProgressReporter::add_done_bytes(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    done_bytes_ += static_cast<std::int64_t>(bytes);
    report(std::move(lock), false);
}

void ProgressReporter::subtract_done_bytes(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    done_bytes_ -= static_cast<std::int64_t>(bytes);
    report(std::move(lock), false);
}

void ProgressReporter::emit_progress(bool force) {
    report(std::unique_lock(mutex_), force);
}

void ProgressReporter::report(std::unique_lock<std::mutex> lock, bool force) {
    const auto now = clock_();
    if (!force && now - last_emission_ < throttle) {
        return;
    }
    last_emission_ = now;
    send_reports(std::move(lock));
}

// The thread that finds no other sending sends until no report is due, each time the state as it
// stands then: the page never sees the bar go back nor an older label, and the emitter runs
// without the lock.
void ProgressReporter::send_reports(std::unique_lock<std::mutex> lock) {
    report_due_ = true;
    if (sending_) {
        return;
    }
    sending_ = true;
    while (report_due_) {
        report_due_ = false;
        ProgressReport next = next_report();
        lock.unlock();
        try {
            emitter_(next);
        } catch (...) {
            lock.lock();
            sending_ = false;
            throw;
        }
        lock.lock();
    }
    sending_ = false;
}

ProgressReport ProgressReporter::next_report() {
    float percent = base_percent_;
    if (total_bytes_ != 0 && range_.active) {
        const auto done = static_cast<float>(std::max<std::int64_t>(done_bytes_, 0));
        const float fraction = std::min(done / static_cast<float>(total_bytes_), 1.0f);
        percent = range_.start + fraction * (range_.end - range_.start);
    }
    shown_percent_ = std::max(shown_percent_, clamp_percent(percent));
    return ProgressReport{label_, shown_percent_};
}

} // namespace qv::game
