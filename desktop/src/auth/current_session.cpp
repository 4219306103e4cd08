/*
 * Keeps the shared session and its generation counter under the session's mutex, and ties
 * accounts-store writes to a generation. A change takes the accounts store's lock first and
 * advances the generation inside it. A chain's write checks the generation under that same lock,
 * so no sign-out, removal or switch can fall between the check and the write.
 */
#include "auth/current_session.hpp"

#include "auth/accounts_store.hpp"
#include "core/boot_clock.hpp"

#include <utility>

namespace qv::auth {

std::uint64_t session_generation(SessionState& session) {
    std::lock_guard lock(session.mutex);
    return session.generation;
}

std::uint64_t
advance_session_generation(SessionState& session,
                           const std::function<void(const AccountStoreLock&)>& store_change) {
    // The store's lock is taken before the generation moves, so a write_store_in_generation
    // already holding it finishes first and any later one sees the new number.
    const AccountStoreLock held;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(session.mutex);
        generation = ++session.generation;
    }
    if (store_change) {
        store_change(held);
    }
    return generation;
}

bool write_store_in_generation(SessionState& session, std::uint64_t generation,
                               const std::function<void(const AccountStoreLock&)>& store_write) {
    const AccountStoreLock held;
    if (session_generation(session) != generation) {
        return false;
    }
    store_write(held);
    return true;
}

bool set_current_session(SessionState& session, std::string access_token,
                         std::uint64_t generation) {
    const BootClock::time_point now = BootClock::now();
    std::lock_guard lock(session.mutex);
    if (session.generation != generation) {
        return false;
    }
    session.session = Session{std::move(access_token), now};
    return true;
}

void clear_current_session(SessionState& session) {
    std::lock_guard lock(session.mutex);
    session.session.reset();
}

CommandError session_changed_error() {
    return command_error(CommandErrorKind::cancelled, "Connexion annulée.");
}

} // namespace qv::auth
