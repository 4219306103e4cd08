#pragma once

#include "auth/microsoft_oauth.hpp"
#include "core/command_error.hpp"
#include "core/expected.hpp"
#include "core/shared_states.hpp"

#include <string_view>

namespace qv::auth {

struct RefreshError {
    CommandError error;
    // True only when the token endpoint refused the refresh token itself (OAuth error
    // "invalid_grant"): the stored token is dead and the account may be forgotten. Every other
    // failure (no answer, "temporarily_unavailable", a server error, an HTML page) leaves it false.
    bool token_refused = false;
    // True when the token endpoint gave no answer at all: the player is probably offline.
    bool unanswered = false;
};

// Trades a stored refresh token for new Microsoft tokens (refresh grant). Any failure of the
// request is "refresh_failed" ("[auth] échec du renouvellement de session: ..." on standard
// error); a reply without a new refresh token is "microsoft_auth_failed". Writes nothing to disk
// or to the launcher log. Blocks: run it inside the caller's task.
qv::Expected<MicrosoftTokens, RefreshError> refresh_microsoft_token(const AuthConfig& config,
                                                                    std::string_view refresh_token);

} // namespace qv::auth
