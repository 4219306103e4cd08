#pragma once

#include <chrono>

namespace qv::inline core {

// A monotonic clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), so the age
// of something kept across a night of suspend is its real age.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

} // namespace qv::inline core
