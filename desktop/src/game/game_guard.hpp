#pragma once

#include "core/command_error.hpp"
#include "core/shared_states.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// With the runtime's mutex held: a game operation runs (the phase is not idle) or a settings
// import is copying, so nothing else may touch the game or the launcher's files.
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

// A settings import that holds the game runtime while it copies, so that an install or a launch
// never writes the game folder at the same time: they are refused until the hold ends. The phase
// is left alone and no "game-state" event is sent. Refused while the phase is not idle, as
// refuse_import_while_playing, or while another import holds the runtime.
class ImportHold {
  public:
    static Result<ImportHold> start(GameRuntime& runtime);

    ImportHold(ImportHold&& other) noexcept;
    ImportHold& operator=(ImportHold&&) = delete;
    ImportHold(const ImportHold&) = delete;
    ImportHold& operator=(const ImportHold&) = delete;
    ~ImportHold();

  private:
    explicit ImportHold(GameRuntime& runtime) : runtime_(&runtime) {}

    GameRuntime* runtime_; // null once moved from
};

} // namespace qv::game
