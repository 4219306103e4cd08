#pragma once

#include "auth/microsoft_oauth.hpp"
#include "core/command_error.hpp"
#include "core/player_identity.hpp"
#include "core/session.hpp"

#include <cstdint>
#include <string>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::auth {

// Who signed in, and their Minecraft access token.
struct LoginOutcome {
    PlayerIdentity player;
    std::string access_token;
};

// Xbox Live, XSTS, Minecraft Services login and profile, each with the chain's own 20-second
// client, then stores the account as the active one with the Microsoft refresh token. With
// `emit_progress`, sends "auth-progress" 1 to 5 (5 once the account is stored). Logs its
// "[connexion] " steps to the launcher log. The first failure is returned unchanged. When the
// session's generation is no longer `generation` at the storing step, nothing is stored and the
// result is session_changed_error(). Blocks: run it inside the caller's task. The caller then
// calls set_current_session with the same generation.
Result<LoginOutcome> complete_login_chain(Shell& app, SessionState& session,
                                          std::uint64_t generation, const MicrosoftTokens& tokens,
                                          bool emit_progress);

} // namespace qv::auth
