#pragma once

#include "core/command_error.hpp"
#include "core/session.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace qv::auth {

class AccountStoreLock;

// The generation now. A sign-in, restore, switch or renewal reads it before its chain starts and
// hands it to complete_login_chain and set_current_session.
std::uint64_t session_generation(SessionState& session);

// Sign-out, account removal and account switch: advances the generation and runs `store_change`
// (the accounts store's own change, such as forgetting the active account; may be empty) in the
// same step, under the accounts store's lock, so that no chain of an older generation writes the
// store after it. Gives the new generation.
std::uint64_t
advance_session_generation(SessionState& session,
                           const std::function<void(const AccountStoreLock&)>& store_change = {});

// Runs `store_write` only while the generation is still `generation`, as one step under the
// accounts store's lock. False, without running it, when the generation has moved on.
bool write_store_in_generation(SessionState& session, std::uint64_t generation,
                               const std::function<void(const AccountStoreLock&)>& store_write);

// Replaces the session (token and instant, the instant read now on the boot-time clock) unless the
// generation has moved on since `generation` was read: then nothing changes and the result is
// false.
bool set_current_session(SessionState& session, std::string access_token, std::uint64_t generation);

// No session afterwards. The generation is left as it is.
void clear_current_session(SessionState& session);

// "cancelled", "Connexion annulée.": a chain overtaken by a sign-out, a removal or a switch.
CommandError session_changed_error();

} // namespace qv::auth
