#pragma once

#include "auth/microsoft_oauth.hpp"
#include "core/command_error.hpp"
#include "core/session.hpp"
#include "core/shared_states.hpp"

#include <string>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::auth {

// The authorization request's address: the authorize endpoint with response_type, client_id,
// state, code_challenge, code_challenge_method (S256), redirect_uri and scope, in that order.
std::string authorize_address(const OAuthClient& oauth, std::string_view state,
                              std::string_view code_challenge);

// Command: signs a player in with a Microsoft account in the system browser (authorization code
// with PKCE, redirect caught on the loopback port), runs the sign-in chain, answers the waiting
// browser tab with the community site's success or error page, sets the session and gives the
// account {uuid, username}.
Result<json> login(Shell& app, const AuthConfig& config, SessionState& session,
                   LoginCancel& cancel);

} // namespace qv::auth
