#include "app/shared_states.hpp"
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "game/game_guard.hpp"
#include "game/game_state.hpp"
#include "shell/headless_shell.hpp"
#include "support/log_texts.hpp"

#include <climits>
#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testing_support::launcher_texts;

const CommandError already_running{CommandErrorKind::operation_failed,
                                   "Une opération est déjà en cours."};
const std::string preparing_event = R"({"phase":"preparing","exitCode":null,"crashed":false})";

std::vector<std::string> game_state_events(const HeadlessShell& app) {
    std::vector<std::string> payloads;
    for (const auto& event : app.events_named("game-state")) {
        payloads.push_back(dump_compact(event.payload));
    }
    return payloads;
}

class GameState : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    void set_phase(GamePhase phase) {
        std::lock_guard lock(runtime.mutex);
        runtime.phase = phase;
    }

    GameRuntime runtime;
    HeadlessShell app;
};

TEST_F(GameState, GuardFromIdleMovesToPreparingAndAnnouncesIt) {
    testing::internal::CaptureStderr();
    Result<void> begun = begin_game_operation(runtime, app);
    std::string console = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(begun);
    EXPECT_EQ(read_game_phase(runtime), GamePhase::preparing);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event));
    EXPECT_EQ(app.events().size(), 1u);
    EXPECT_THAT(launcher_texts(), ElementsAre("— Préparation du jeu —"));
    EXPECT_EQ(console, "");
}

class GuardWhileBusy : public GameState, public ::testing::WithParamInterface<GamePhase> {};

TEST_P(GuardWhileBusy, RefusesAndLeavesThePhaseToTheRunningOperation) {
    set_phase(GetParam());

    testing::internal::CaptureStderr();
    Result<void> begun = begin_game_operation(runtime, app);
    std::string console = testing::internal::GetCapturedStderr();

    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error(), already_running);
    EXPECT_EQ(read_game_phase(runtime), GetParam());
    EXPECT_THAT(app.events(), IsEmpty());
    EXPECT_THAT(launcher_texts(), ElementsAre("Erreur : opération en double"));
    EXPECT_EQ(console, "[jeu] opération en double\n");
}

INSTANTIATE_TEST_SUITE_P(Phases, GuardWhileBusy,
                         testing::Values(GamePhase::preparing, GamePhase::running));

TEST_F(GameState, OfTwoOperationsStartingTogetherExactlyOnePasses) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        reset_launcher_log_for_tests();
        GameRuntime shared;
        HeadlessShell shell;
        std::latch start(2);
        std::vector<Result<void>> results(2);

        testing::internal::CaptureStderr();
        {
            std::vector<std::jthread> racers;
            racers.reserve(results.size());
            for (auto& result : results) {
                racers.emplace_back([&] {
                    start.arrive_and_wait();
                    result = begin_game_operation(shared, shell);
                });
            }
        }
        std::string console = testing::internal::GetCapturedStderr();

        int passed = 0;
        for (const auto& result : results) {
            if (result) {
                ++passed;
            } else {
                EXPECT_EQ(result.error(), already_running);
            }
        }
        EXPECT_EQ(passed, 1);
        EXPECT_EQ(read_game_phase(shared), GamePhase::preparing);
        EXPECT_THAT(game_state_events(shell), ElementsAre(preparing_event));
        EXPECT_EQ(shell.events().size(), 1u);
        EXPECT_THAT(launcher_texts(),
                    UnorderedElementsAre("— Préparation du jeu —", "Erreur : opération en double"));
        EXPECT_EQ(console, "[jeu] opération en double\n");
    }
}

TEST_F(GameState, AnOperationThatEndedFreesTheGuard) {
    ASSERT_TRUE(begin_game_operation(runtime, app));
    emit_game_state(app, runtime, GamePhase::idle, std::nullopt, false);

    EXPECT_EQ(read_game_phase(runtime), GamePhase::idle);
    EXPECT_TRUE(begin_game_operation(runtime, app));
    EXPECT_THAT(game_state_events(app),
                ElementsAre(preparing_event, R"({"phase":"idle","exitCode":null,"crashed":false})",
                            preparing_event));
}

struct StateCase {
    GamePhase phase;
    std::optional<std::int32_t> exit_code;
    bool crashed;
    std::string payload;
};

class EmitGameState : public GameState, public ::testing::WithParamInterface<StateCase> {};

TEST_P(EmitGameState, StoresThePhaseAndSendsThePayloadInKeyOrder) {
    const StateCase& c = GetParam();
    set_phase(GamePhase::preparing);

    emit_game_state(app, runtime, c.phase, c.exit_code, c.crashed);

    EXPECT_EQ(read_game_phase(runtime), c.phase);
    EXPECT_THAT(game_state_events(app), ElementsAre(c.payload));
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, EmitGameState,
    testing::Values(
        StateCase{GamePhase::idle, std::nullopt, false,
                  R"({"phase":"idle","exitCode":null,"crashed":false})"},
        StateCase{GamePhase::running, std::nullopt, false,
                  R"({"phase":"running","exitCode":null,"crashed":false})"},
        StateCase{GamePhase::idle, 1, true, R"({"phase":"idle","exitCode":1,"crashed":true})"},
        StateCase{GamePhase::idle, 0, false, R"({"phase":"idle","exitCode":0,"crashed":false})"},
        StateCase{GamePhase::idle, INT32_MIN, true,
                  R"({"phase":"idle","exitCode":-2147483648,"crashed":true})"}));

// Records the phase that a listener would read on receiving each event.
class PhaseReadingShell : public HeadlessShell {
  public:
    explicit PhaseReadingShell(GameRuntime& runtime) : runtime_(runtime) {}

    void emit_event(std::string_view name, const json& payload) override {
        seen.push_back(read_game_phase(runtime_));
        HeadlessShell::emit_event(name, payload);
    }

    std::vector<GamePhase> seen;

  private:
    GameRuntime& runtime_;
};

TEST_F(GameState, ThePhaseIsStoredBeforeTheEventLeaves) {
    PhaseReadingShell shell(runtime);

    ASSERT_TRUE(begin_game_operation(runtime, shell));
    emit_game_state(shell, runtime, GamePhase::running, std::nullopt, false);
    emit_game_state(shell, runtime, GamePhase::idle, 3, false);

    EXPECT_THAT(shell.seen, ElementsAre(GamePhase::preparing, GamePhase::running, GamePhase::idle));
}

TEST(GamePhaseWriter, AddsThePhaseAfterTheKeysAlreadyWritten) {
    json object = json::object();
    write_phase(object, GamePhase::running);
    EXPECT_EQ(dump_compact(object), R"({"phase":"running"})");

    json status = json{{"installed", true}};
    write_phase(status, GamePhase::preparing);
    EXPECT_EQ(dump_compact(status), R"({"installed":true,"phase":"preparing"})");
}

} // namespace
} // namespace qv
