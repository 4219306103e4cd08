#include "game/game_guard.hpp"

#include "core/fatal.hpp"
#include "core/launcher_log.hpp"
#include "game/game_state.hpp"

#include <mutex>
#include <utility>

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

Result<GameOperation> GameOperation::start(GameRuntime& runtime, Shell& app) {
    if (!claim_idle_phase(runtime)) {
        return tl::unexpected(
            fail_with_log("Une opération est déjà en cours.", "opération en double"));
    }
    append_launcher_log_str("— Préparation du jeu —");
    emit_game_state(app, runtime, GamePhase::preparing, std::nullopt, false);
    return GameOperation(runtime, app);
}

GameOperation::GameOperation(GameRuntime& runtime, Shell& app) : runtime_(&runtime), app_(&app) {}

GameOperation::GameOperation(GameOperation&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)), app_(other.app_) {}

GameOperation::~GameOperation() {
    if (runtime_ != nullptr) {
        emit_game_state(*app_, *runtime_, GamePhase::idle, std::nullopt, false);
    }
}

HandedOverPhase GameOperation::hand_over() && {
    if (runtime_ == nullptr) {
        fatal("a game operation was handed over after it ended");
    }
    return {*std::exchange(runtime_, nullptr), *app_};
}

} // namespace qv::game
