#pragma once

#include "core/command_error.hpp"
#include "game/game_state.hpp"

#include <optional>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// With the runtime's mutex held: a game operation runs (the phase is not idle) or a settings
// import or a launcher update holds the runtime, so nothing else may touch the game or the
// launcher's files.
bool is_game_busy(const GameRuntime& runtime);

// What the stage after the preparation (the game launch) needs to move the phase on to running
// and later back to idle, once it owns the phase.
struct HandedOverPhase {
    GameRuntime& runtime;
    Shell& app;
};

// An install or a launch that holds the game phase. Of operations that start together, exactly
// one passes and moves the phase to preparing; the others fail with "operation_failed" and leave
// the phase alone. The one that passed brings the phase back to idle when it ends, on every path,
// unless it was handed over.
class GameOperation {
  public:
    static Result<GameOperation> start(GameRuntime& runtime, Shell& app);

    GameOperation(GameOperation&& other) noexcept;
    GameOperation& operator=(GameOperation&&) = delete;
    GameOperation(const GameOperation&) = delete;
    GameOperation& operator=(const GameOperation&) = delete;
    // Sets the phase to idle and announces it, unless the operation was handed over.
    ~GameOperation();

    // The phase stays as it is when this operation ends: the next stage owns it from now on.
    [[nodiscard]] HandedOverPhase hand_over() &&;

  private:
    GameOperation(GameRuntime& runtime, Shell& app);

    GameRuntime* runtime_; // null once moved from or handed over
    Shell* app_;
};

// Refuses a settings import unless the game phase is idle: "Fermez Minecraft avant d'importer des
// réglages.". Only reads the phase.
Result<void> refuse_import_while_playing(GameRuntime& runtime);

// A hold on the game runtime while the phase stays idle: an install or a launch never writes the
// game folder at the same time, nor does another hold; they are refused until the hold ends. No
// "game-state" event is sent. The runtime's mutex is taken only to claim and to release the hold,
// never while the holder works.
class GameHold {
  public:
    // A settings import while it copies. Refused while the phase is not idle, as
    // refuse_import_while_playing, or while another hold is in place.
    static Result<GameHold> for_import(GameRuntime& runtime);
    // A launcher update while it puts the new program in place; nothing when the runtime is busy
    // (is_game_busy).
    static std::optional<GameHold> for_launcher_update(GameRuntime& runtime);

    GameHold(GameHold&& other) noexcept;
    GameHold& operator=(GameHold&&) = delete;
    GameHold(const GameHold&) = delete;
    GameHold& operator=(const GameHold&) = delete;
    ~GameHold();

  private:
    explicit GameHold(GameRuntime& runtime) : runtime_(&runtime) {}

    GameRuntime* runtime_; // null once moved from
};

} // namespace qv::game
