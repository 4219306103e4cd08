#pragma once

#include "core/state_registry.hpp"
#include "core/tasks.hpp"

#include <chrono>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::auth {

inline constexpr std::chrono::seconds renewal_period{600};
// A session is renewed once it is strictly older than this.
inline constexpr std::chrono::seconds renewal_session_age{43'200};

struct RenewalSchedule {
    std::chrono::milliseconds period = renewal_period;
    // The clock that the ticks run on and the session's age is measured on.
    TickClock clock;
};

// One tick of the renewal: when the session in memory is older than renewal_session_age, the
// active account is signed in again from its stored refresh token (no progress events) and the
// session replaced. Failures go to standard error; nothing is forgotten.
void renew_session_if_due(Shell& app, const StateRegistry& states, const RenewalSchedule& schedule);

// Started once by the setup step: a tick at once, then one every period for the rest of the run,
// each period counted from when the previous tick fired. `app` and `states` must outlive the
// process's tasks.
void session_renewal_task(Shell& app, const StateRegistry& states,
                          const RenewalSchedule& schedule = {});

} // namespace qv::auth
