#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

enum class GamePhase : std::uint8_t { idle = 0, preparing = 1, running = 2 };

// Who holds the game's files while the phase, which the page follows, stays idle.
enum class GameHolder : std::uint8_t { none = 0, settings_import = 1, launcher_update = 2 };

struct GameRuntime {
    std::mutex mutex;
    GamePhase phase = GamePhase::idle;
    // A settings import copying or a launcher update replacing the program: installs, launches
    // and any other hold are refused until it ends.
    GameHolder holder = GameHolder::none;
};

// "idle", "preparing" or "running".
std::string_view game_phase_text(GamePhase phase);

// Adds "phase" with the phase's text to an object under construction.
void write_phase(json& object, GamePhase phase);

// Copies the phase under the lock.
GamePhase read_game_phase(GameRuntime& runtime);

// The "game-state" payload: {"phase", "exitCode", "crashed"}, in that order.
json game_state_payload(GamePhase phase, std::optional<std::int32_t> exit_code, bool crashed);

// Stores the phase, then sends "game-state". The store comes first, so whoever reacts to the
// event already reads the new phase. Never fails.
void emit_game_state(Shell& app, GameRuntime& runtime, GamePhase phase,
                     std::optional<std::int32_t> exit_code, bool crashed);

} // namespace qv::game
