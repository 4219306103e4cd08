#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "game/game_state.hpp"
#include "install/prepare_game.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// {"install", "phase", "minecraftVersion", "revision", "installedRevision", "version",
// "installedVersion", "message"}: whether the installed game matches the current modpack.
Result<json> get_game_status(Shell& app, const AuthConfig& config, SessionState& session,
                             GameRuntime& runtime);

// Installs or updates the game without launching it; always ends with the phase idle.
Result<json> install_game(Shell& app, const AuthConfig& config, SessionState& session,
                          GameRuntime& runtime, const PlayerIdentity& profile);

} // namespace qv::game
