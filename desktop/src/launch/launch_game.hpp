#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/player_identity.hpp"
#include "core/shared_states.hpp"
#include "game/game_state.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// Prepares the game, starts it and returns once it runs; its output pumps and its watcher go on
// without the command, and the watcher brings the phase back to idle when the game ends. Every
// failure after the guard is logged as "Échec : …" and ends the phase.
Result<json> launch_game(Shell& app, const AuthConfig& config, SessionState& session,
                         GameRuntime& runtime, const PlayerIdentity& profile);

} // namespace qv::game
