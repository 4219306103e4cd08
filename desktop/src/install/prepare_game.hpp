#pragma once

#include "core/command_error.hpp"
#include "core/player_identity.hpp"
#include "core/shared_states.hpp"
#include "download/progress_reporter.hpp"
#include "install/install_pipeline.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// Sends each report as "game-progress" to every window.
ProgressEmitter game_progress_emitter(Shell& app);

// Renews the session from the stored account, loads the modpack and installs or updates the game.
// When Minecraft Services limits the sign-ins or the network does not answer, goes on with the
// session in memory and the page's profile (the player as the page knows them), so a signed-in
// player can still install and play.
// The caller owns the game phase. Blocks: run it inside the command's task.
Result<LaunchPlan> prepare_game(Shell& app, const AuthConfig& config, SessionState& session,
                                const PlayerIdentity& profile);

} // namespace qv::game
