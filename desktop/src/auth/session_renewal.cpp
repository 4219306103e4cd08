/*
 * Renews the in-memory session on a timer. Each tick reads the session's age and generation
 * together and acts only once the age passes renewal_session_age. It then refreshes the active
 * account's stored token and runs the login chain again without progress events. The generation
 * read at the start of the tick goes to the chain and to set_current_session, so a sign-out,
 * removal or switch during the renewal wins over it.
 */
#include "auth/session_renewal.hpp"

#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "auth/login_chain.hpp"
#include "auth/token_refresh.hpp"
#include "core/console_line.hpp"
#include "core/shared_states.hpp"
#include "core/tasks.hpp"

#include <optional>
#include <utility>

namespace qv::auth {

namespace {

// The generation and the age are read under one lock, so they always describe the same session.
struct SessionAge {
    std::uint64_t generation = 0;
    std::optional<BootClock::duration> age; // none: no session
};

SessionAge read_session_age(SessionState& session, BootClock::time_point now) {
    std::lock_guard lock(session.mutex);
    SessionAge found{session.generation, std::nullopt};
    if (session.session) {
        // Measured on the schedule's clock, so obtained_at must come from that clock. With 43,200
        // s and a 600 s period, the renewal happens at the first tick after the session turns
        // twelve hours old, up to ten minutes late.
        found.age = now - session.session->obtained_at;
    }
    return found;
}

void report_failure(const CommandError& error) {
    write_console_line("[session] renouvellement impossible : ", error.message);
}

} // namespace

void renew_session_if_due(Shell& app, const StateRegistry& states,
                          const RenewalSchedule& schedule) {
    SessionState& session = QV_STATE(states, SessionState);
    const SessionAge found = read_session_age(session, schedule.clock.now());
    if (!found.age || *found.age <= renewal_session_age) {
        return;
    }
    const auto account = load_active_account(app);
    // The session is still in memory, but its account is no longer stored; only a note is written.
    if (!account) {
        write_console_line("[session] renouvellement : plus de session enregistrée", "");
        return;
    }
    const auto tokens =
        refresh_microsoft_token(QV_STATE(states, AuthConfig), account->refresh_token);
    // Even a refused token forgets nothing here, unlike restore_session, and the next tick tries
    // again.
    if (!tokens) {
        report_failure(tokens.error().error);
        return;
    }
    auto outcome = complete_login_chain(app, session, found.generation, *tokens, false);
    if (!outcome) {
        // Overtaken by a sign-out, a removal or a switch: nothing to renew any more.
        if (outcome.error() != session_changed_error()) {
            report_failure(outcome.error());
        }
        return;
    }
    // False only when a sign-out, removal or switch came after the account was stored: the
    // session stays as that left it.
    static_cast<void>(
        set_current_session(session, std::move(outcome->access_token), found.generation));
}

void session_renewal_task(Shell& app, const StateRegistry& states,
                          const RenewalSchedule& schedule) {
    // app and states are captured by reference and the schedule by value, which is why the first
    // two must outlive the tasks.
    spawn_every(
        schedule.period, [&app, &states, schedule] { renew_session_if_due(app, states, schedule); },
        schedule.clock);
}

} // namespace qv::auth
