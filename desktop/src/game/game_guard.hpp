#pragma once

#include "core/command_error.hpp"
#include "core/shared_states.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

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

} // namespace qv::game
