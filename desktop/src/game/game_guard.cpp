/*
 * Guards the game runtime against overlapping work with two claims, both taken under the runtime's
 * mutex. GameOperation moves the phase from idle to preparing, and its destructor puts the phase
 * back to idle unless hand_over passed the phase on. GameHold sets the holder while the phase
 * stays idle, and its destructor clears the holder. Each claim checks both the phase and the
 * holder, so operations and holds exclude each other. A move nulls the source's runtime pointer,
 * so only one destructor releases.
 */
#include "game/game_guard.hpp"

#include "core/fatal.hpp"
#include "core/launcher_log.hpp"
#include "game/game_state.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace qv::game {
namespace {

// The test and the set are one step under one lock; the refusal is logged after it is released.
bool claim_idle_phase(GameRuntime& runtime) {
    std::lock_guard lock(runtime.mutex);
    if (is_game_busy(runtime)) {
        return false;
    }
    runtime.phase = GamePhase::preparing;
    return true;
}

// The same refusal serves a second operation and a second hold.
CommandError operation_already_running() {
    return fail_with_log("Une opération est déjà en cours.", "opération en double");
}

CommandError import_while_playing() {
    return fail_with_log("Fermez Minecraft avant d'importer des réglages.",
                         "import pendant le jeu");
}

enum class HoldClaim : std::uint8_t { taken, game_busy, held };

HoldClaim claim_hold(GameRuntime& runtime, GameHolder holder) {
    std::lock_guard lock(runtime.mutex);
    // The phase is checked first, so a caller sees game_busy even when a holder is also in place.
    if (runtime.phase != GamePhase::idle) {
        return HoldClaim::game_busy;
    }
    if (runtime.holder != GameHolder::none) {
        return HoldClaim::held;
    }
    runtime.holder = holder;
    return HoldClaim::taken;
}

} // namespace

bool is_game_busy(const GameRuntime& runtime) {
    return runtime.phase != GamePhase::idle || runtime.holder != GameHolder::none;
}

Result<GameOperation> GameOperation::start(GameRuntime& runtime, Shell& app) {
    if (!claim_idle_phase(runtime)) {
        return tl::unexpected(operation_already_running());
    }
    append_launcher_log_str("— Préparation du jeu —");
    // Stores preparing again, as the claim already did, and announces it to the page.
    emit_game_state(app, runtime, GamePhase::preparing, std::nullopt, false);
    return GameOperation(runtime, app);
}

GameOperation::GameOperation(GameRuntime& runtime, Shell& app) : runtime_(&runtime), app_(&app) {}

// app_ is copied rather than nulled; only runtime_ decides whether the destructor acts.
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
    // With runtime_ now null, the destructor leaves the phase as it is.
    return {*std::exchange(runtime_, nullptr), *app_};
}

Result<void> refuse_import_while_playing(GameRuntime& runtime) {
    // Reads only the phase, so an existing hold does not make this refuse.
    if (read_game_phase(runtime) != GamePhase::idle) {
        return tl::unexpected(import_while_playing());
    }
    return {};
}

Result<GameHold> GameHold::for_import(GameRuntime& runtime) {
    switch (claim_hold(runtime, GameHolder::settings_import)) {
    case HoldClaim::game_busy:
        return tl::unexpected(import_while_playing());
    case HoldClaim::held:
        return tl::unexpected(operation_already_running());
    case HoldClaim::taken:
        break;
    }
    return GameHold(runtime);
}

std::optional<GameHold> GameHold::for_launcher_update(GameRuntime& runtime) {
    // Busy and held both give nothing, and the caller cannot tell them apart.
    if (claim_hold(runtime, GameHolder::launcher_update) != HoldClaim::taken) {
        return std::nullopt;
    }
    return GameHold(runtime);
}

GameHold::GameHold(GameHold&& other) noexcept : runtime_(std::exchange(other.runtime_, nullptr)) {}

GameHold::~GameHold() {
    if (runtime_ != nullptr) {
        // Only the holder is reset; a hold never changed the phase.
        std::lock_guard lock(runtime_->mutex);
        runtime_->holder = GameHolder::none;
    }
}

} // namespace qv::game
