#include "download/progress_reporter.hpp"

#include "core/launcher_log.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <utility>

namespace qv::game {
namespace {

std::uint32_t bits_of(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

float float_of(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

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

// Also maps NaN and -0 to 0: the shown percent is compared by bit pattern, which orders only
// non-negative numbers, so either would otherwise stick the bar.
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
      last_emission_(clock_() - std::chrono::seconds(1)),
      last_emission_ticks_(last_emission_.time_since_epoch().count()) {}

void ProgressReporter::set_progress_label(std::string label) {
    append_launcher_log_str(label);
    {
        std::lock_guard lock(label_mutex_);
        label_ = std::move(label);
    }
    emit_progress(true);
}

void ProgressReporter::set_progress_percent(float percent) {
    {
        std::lock_guard lock(range_mutex_);
        range_.active = false;
    }
    base_percent_.store(bits_of(percent));
    emit_progress(true);
}

void ProgressReporter::set_byte_range(float start, float end) {
    {
        std::lock_guard lock(range_mutex_);
        range_ = ByteRange{true, start, end};
    }
    base_percent_.store(bits_of(start));
    emit_progress(true);
}

void ProgressReporter::add_total_bytes(std::uint64_t bytes) {
    total_bytes_.fetch_add(bytes);
}

void ProgressReporter::add_done_bytes(std::uint64_t bytes) {
    done_bytes_.fetch_add(static_cast<std::int64_t>(bytes));
    emit_progress(false);
}

void ProgressReporter::subtract_done_bytes(std::uint64_t bytes) {
    done_bytes_.fetch_sub(static_cast<std::int64_t>(bytes));
    emit_progress(false);
}

void ProgressReporter::emit_progress(bool force) {
    if (!claim_emission(force)) {
        return;
    }
    // Two threads may both have claimed an emission: the second computes and sends its report
    // only after the first went out, so the page never sees the bar go back or an older label.
    std::lock_guard emitting(emitter_mutex_);
    float shown = raise_shown_percent(clamp_percent(computed_percent()));
    std::string label;
    {
        std::lock_guard lock(label_mutex_);
        label = label_;
    }
    emitter_(ProgressReport{std::move(label), shown});
}

bool ProgressReporter::claim_emission(bool force) {
    // The chunks of several downloads arrive together, mostly within the window of the last
    // report: they are turned away without taking the lock.
    if (!force &&
        clock_().time_since_epoch().count() - last_emission_ticks_.load(std::memory_order_relaxed) <
            throttle_ticks) {
        return false;
    }
    std::lock_guard lock(emission_mutex_);
    auto now = clock_();
    if (!force && now - last_emission_ < throttle) {
        return false;
    }
    last_emission_ = now;
    last_emission_ticks_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    return true;
}

float ProgressReporter::computed_percent() {
    std::uint64_t total = total_bytes_.load();
    std::int64_t done = std::max<std::int64_t>(done_bytes_.load(), 0);
    ByteRange range;
    {
        std::lock_guard lock(range_mutex_);
        range = range_;
    }
    if (total != 0 && range.active) {
        float fraction = std::min(static_cast<float>(done) / static_cast<float>(total), 1.0f);
        return range.start + fraction * (range.end - range.start);
    }
    return float_of(base_percent_.load());
}

float ProgressReporter::raise_shown_percent(float percent) {
    std::uint32_t candidate = bits_of(percent);
    std::uint32_t current = shown_percent_.load();
    while (candidate > current && !shown_percent_.compare_exchange_weak(current, candidate)) {
    }
    return float_of(std::max(current, candidate));
}

} // namespace qv::game
