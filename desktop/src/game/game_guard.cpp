#include "game/game_guard.hpp"

#include "core/launcher_log.hpp"
#include "game/game_state.hpp"

#include <mutex>

namespace qv::game {
namespace {

// The test and the set are one step under one lock; the refusal is logged after it is released.
bool claim_idle_phase(GameRuntime& runtime) {
    std::lock_guard lock(runtime.mutex);
    if (runtime.phase != GamePhase::idle) {
        return false;
    }
    runtime.phase = GamePhase::preparing;
    return true;
}

} // namespace

Result<void> begin_game_operation(GameRuntime& runtime, Shell& app) {
    if (!claim_idle_phase(runtime)) {
        return tl::unexpected(
            fail_with_log("Une opération est déjà en cours.", "opération en double"));
    }
    append_launcher_log_str("— Préparation du jeu —");
    emit_game_state(app, runtime, GamePhase::preparing, std::nullopt, false);
    return {};
}

} // namespace qv::game
