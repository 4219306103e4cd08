/*
 * Turns the game phase into text and into the "game-state" payload. The phase is kept in
 * GameRuntime under its mutex, for readers on other threads.
 */
#include "game/game_state.hpp"

#include "core/shell.hpp"

#include <mutex>

namespace qv::game {

std::string_view game_phase_text(GamePhase phase) {
    switch (phase) {
    case GamePhase::idle:
        return "idle";
    case GamePhase::preparing:
        return "preparing";
    case GamePhase::running:
        return "running";
    }
    // Reached only with a value outside the enum, which then reads as idle.
    return "idle";
}

void write_phase(json& object, GamePhase phase) {
    object["phase"] = game_phase_text(phase);
}

GamePhase read_game_phase(GameRuntime& runtime) {
    std::lock_guard lock(runtime.mutex);
    return runtime.phase;
}

json game_state_payload(GamePhase phase, std::optional<std::int32_t> exit_code, bool crashed) {
    json payload = json::object();
    write_phase(payload, phase);
    payload["exitCode"] = exit_code ? json(*exit_code) : json(nullptr);
    payload["crashed"] = crashed;
    return payload;
}

void emit_game_state(Shell& app, GameRuntime& runtime, GamePhase phase,
                     std::optional<std::int32_t> exit_code, bool crashed) {
    {
        // The lock covers only the store. The event is sent after the lock is released, so
        // emit_event never runs with the mutex held.
        std::lock_guard lock(runtime.mutex);
        runtime.phase = phase;
    }
    app.emit_event("game-state", game_state_payload(phase, exit_code, crashed));
}

} // namespace qv::game
