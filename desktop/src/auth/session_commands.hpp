#pragma once

#include "core/command_error.hpp"
#include "core/session.hpp"
#include "core/shared_states.hpp"

#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::auth {

// Commands on the remembered accounts and the in-memory session.

// Signs the active account in again from its stored refresh token: {uuid, username}, or null
// when no account is remembered. An account whose refresh token the token endpoint refuses is
// forgotten (null); any other failure keeps it and is returned.
Result<json> restore_session(Shell& app, const AuthConfig& config, SessionState& session);

// Signs in the remembered account `uuid` from its stored refresh token.
Result<json> switch_account(Shell& app, const AuthConfig& config, SessionState& session,
                            std::string_view uuid);

// Forgets the active account (the first remaining one becomes active) and ends the session.
json logout(Shell& app, SessionState& session);

// The remembered accounts in index order, the active one included.
json list_accounts(Shell& app);

// Forgets an account; the in-memory session is left as it is.
json remove_account(Shell& app, SessionState& session, std::string_view uuid);

// Stops a sign-in that is waiting for the browser's redirect.
json cancel_login(LoginCancel& cancel);

} // namespace qv::auth
