#pragma once

#include "core/command_error.hpp"
#include "core/shared_states.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::core

namespace qv::game {

// Starts an install or a launch: of operations that start together, exactly one passes and moves
// the phase to preparing; the others fail with "operation_failed" and leave the phase alone.
// The one that passed owns the phase from then on and must bring it back to idle (or on to
// running) on every path.
Result<void> begin_game_operation(GameRuntime& runtime, Shell& app);

} // namespace qv::game
