/*
 * Tests the guard that lets only one game operation hold the shared phase in GameRuntime at a
 * time. GameOperation::start moves the phase from idle to preparing and sends one "game-state"
 * event, and it refuses with already_running while an operation is preparing or running. The phase
 * goes back to idle, with an idle event, when the last owner of the operation is destroyed;
 * hand_over passes the phase on to a HandedOverPhase instead. Launcher update and import holds
 * from GameHold block each other and block operations without changing the phase, and
 * emit_game_state stores the phase before the event is sent.
 */
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "game/game_guard.hpp"
#include "game/game_state.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"

#include <climits>
#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using testing_support::launcher_texts;

// Every refused start or hold is compared to this value, so both the kind and the exact message
// must match.
const CommandError already_running{CommandErrorKind::operation_failed,
                                   "Une opération est déjà en cours."};
// The simulated step in guarded_work returns this error, which differs from already_running so the
// test can tell that the step's own error came back unchanged.
const CommandError step_failed{CommandErrorKind::network, "Le serveur ne répond pas."};
// Payloads are compared after dump_compact, so the key order phase, exitCode, crashed and the null
// for a missing exit code are all part of the expectation.
const std::string preparing_event = R"({"phase":"preparing","exitCode":null,"crashed":false})";
const std::string idle_event = R"({"phase":"idle","exitCode":null,"crashed":false})";

// Keeps only "game-state" events, as compact strings. Other events are counted through
// app.events() by the tests.
std::vector<std::string> game_state_events(const HeadlessShell& app) {
    std::vector<std::string> payloads;
    for (const auto& event : app.events_named("game-state")) {
        payloads.push_back(dump_compact(event.payload));
    }
    return payloads;
}

class GameState : public ::testing::Test {
  protected:
    // Resetting before and after each test means launcher_texts() only holds lines written by that
    // test.
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // Writes the phase straight into the runtime under its mutex. This fakes an operation in
    // progress without sending any event.
    void set_phase(GamePhase phase) {
        std::lock_guard lock(runtime.mutex);
        runtime.phase = phase;
    }

    GameRuntime runtime;
    HeadlessShell app;
};

TEST_F(GameState, GuardFromIdleMovesToPreparingAndAnnouncesIt) {
    // Stderr is captured so the test can check that a successful start writes nothing to the
    // console.
    testing::internal::CaptureStderr();
    Result<GameOperation> begun = GameOperation::start(runtime, app);
    std::string console = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(begun);
    EXPECT_EQ(read_game_phase(runtime), GamePhase::preparing);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event));
    EXPECT_EQ(app.events().size(), 1u);
    // A successful start adds exactly one heading line to the launcher log.
    EXPECT_THAT(launcher_texts(), ElementsAre("— Préparation du jeu —"));
    EXPECT_EQ(console, "");
}

// The suite runs once for each of the two busy phases.
class GuardWhileBusy : public GameState, public ::testing::WithParamInterface<GamePhase> {};

TEST_P(GuardWhileBusy, RefusesAndLeavesThePhaseToTheRunningOperation) {
    set_phase(GetParam());

    testing::internal::CaptureStderr();
    Result<GameOperation> begun = GameOperation::start(runtime, app);
    std::string console = testing::internal::GetCapturedStderr();

    // A refusal leaves the phase to its holder, sends no event, and writes one launcher line and
    // one console line.
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error(), already_running);
    EXPECT_EQ(read_game_phase(runtime), GetParam());
    EXPECT_THAT(app.events(), IsEmpty());
    EXPECT_THAT(launcher_texts(), ElementsAre("Erreur : opération en double"));
    EXPECT_EQ(console, "[jeu] opération en double\n");
}

INSTANTIATE_TEST_SUITE_P(Phases, GuardWhileBusy,
                         testing::Values(GamePhase::preparing, GamePhase::running));

// The race is repeated 200 times to give both orderings many chances. Each round has its own
// runtime, shell and reset log, so every count starts from zero.
TEST_F(GameState, OfTwoOperationsStartingTogetherExactlyOnePasses) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        reset_launcher_log_for_tests();
        GameRuntime shared;
        HeadlessShell shell;
        // With a count of 2, each racer blocks in arrive_and_wait until the other one arrives, so
        // the two starts run as close together as the scheduler allows.
        std::latch start(2);
        // Each racer keeps what it got, so the one that passed holds the phase until the end.
        std::vector<std::optional<Result<GameOperation>>> results(2);

        testing::internal::CaptureStderr();
        {
            // The jthreads join at the end of this block, so both results are stored before stderr
            // capture stops and before they are read.
            std::vector<std::jthread> racers;
            racers.reserve(results.size());
            for (auto& result : results) {
                // The lambda captures the loop's result by reference. This stays valid because
                // results is never resized.
                racers.emplace_back([&] {
                    start.arrive_and_wait();
                    result.emplace(GameOperation::start(shared, shell));
                });
            }
        }
        std::string console = testing::internal::GetCapturedStderr();

        int passed = 0;
        for (const auto& result : results) {
            // An empty optional here would mean a racer never stored what start returned.
            ASSERT_TRUE(result.has_value());
            if (*result) {
                ++passed;
            } else {
                EXPECT_EQ(result->error(), already_running);
            }
        }
        EXPECT_EQ(passed, 1);
        // The phase is still preparing because the winning GameOperation lives in results until
        // the round ends.
        EXPECT_EQ(read_game_phase(shared), GamePhase::preparing);
        EXPECT_THAT(game_state_events(shell), ElementsAre(preparing_event));
        EXPECT_EQ(shell.events().size(), 1u);
        // The order is unordered because either thread may win the race.
        EXPECT_THAT(launcher_texts(),
                    UnorderedElementsAre("— Préparation du jeu —", "Erreur : opération en double"));
        EXPECT_EQ(console, "[jeu] opération en double\n");
    }
}

// Destroying the first operation at the end of this scope must return the phase to idle and send
// an idle event. The second start then sends preparing again, which gives three events.
TEST_F(GameState, AnOperationThatEndedFreesTheGuard) {
    {
        const auto first = GameOperation::start(runtime, app);
        ASSERT_TRUE(first);
    }

    EXPECT_EQ(read_game_phase(runtime), GamePhase::idle);
    const auto second = GameOperation::start(runtime, app);
    EXPECT_TRUE(second);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event, idle_event, preparing_event));
}

TEST_F(GameState, ALauncherUpdateHoldsOffOperationsImportsAndUpdatesUntilItEnds) {
    {
        // A launcher update hold blocks operations, imports and a second update hold for as long
        // as it lives.
        const auto hold = GameHold::for_launcher_update(runtime);
        ASSERT_TRUE(hold);
        testing::internal::CaptureStderr();
        const auto operation = GameOperation::start(runtime, app);
        const auto import = GameHold::for_import(runtime);
        // The captured output is discarded; only the refusals matter here.
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(operation);
        EXPECT_EQ(operation.error(), already_running);
        ASSERT_FALSE(import);
        EXPECT_EQ(import.error(), already_running);
        EXPECT_FALSE(GameHold::for_launcher_update(runtime));
        // Holds neither change the phase nor send events, so the phase stays idle and the event
        // list stays empty.
        EXPECT_EQ(read_game_phase(runtime), GamePhase::idle);
        EXPECT_THAT(app.events(), IsEmpty());
    }
    // Once the hold's scope has ended, a new operation is accepted again.
    EXPECT_TRUE(GameOperation::start(runtime, app));
}

TEST_F(GameState, ALauncherUpdateIsRefusedWhileTheGameOrAnImportIsBusy) {
    // Each busy phase is set directly, with no operation object behind it, and an update hold must
    // be refused in both.
    for (const GamePhase phase : {GamePhase::preparing, GamePhase::running}) {
        set_phase(phase);
        EXPECT_FALSE(GameHold::for_launcher_update(runtime));
    }
    set_phase(GamePhase::idle);
    {
        // A live import hold also blocks an update hold. It is released at the end of this scope,
        // after which the update is accepted.
        const auto import = GameHold::for_import(runtime);
        ASSERT_TRUE(import);
        EXPECT_FALSE(GameHold::for_launcher_update(runtime));
    }
    EXPECT_TRUE(GameHold::for_launcher_update(runtime));
}

// A command's work in small: a step runs while the operation is held, and whatever the step
// gives, a failure included, goes back to the caller.
enum class Ending { success, failure, exception };

// If the start is refused, its error is returned as is. Otherwise the work throws, fails or
// returns 7 + 1 = 8 while the operation is held, and the operation is destroyed on each of those
// exits.
Result<int> guarded_work(GameRuntime& runtime, Shell& app, Ending ending) {
    auto operation = GameOperation::start(runtime, app);
    if (!operation) {
        return tl::unexpected(std::move(operation.error()));
    }
    if (ending == Ending::exception) {
        throw std::runtime_error("the step broke");
    }
    const Result<int> step =
        ending == Ending::failure ? Result<int>(tl::unexpected(step_failed)) : Result<int>(7);
    if (!step) {
        return tl::unexpected(step.error());
    }
    return *step + 1;
}

class OperationEnding : public GameState, public ::testing::WithParamInterface<Ending> {};

TEST_P(OperationEnding, BringsThePhaseBackToIdleOnceOnEveryPath) {
    // Starts at 0 because the exception path never assigns it; that path does not check the value.
    Result<int> result = 0;
    try {
        result = guarded_work(runtime, app, GetParam());
        // This line is reached only when guarded_work returned without throwing.
        EXPECT_NE(GetParam(), Ending::exception);
    } catch (const std::runtime_error&) {
        EXPECT_EQ(GetParam(), Ending::exception);
    }

    if (GetParam() == Ending::failure) {
        EXPECT_EQ(result, tl::unexpected(step_failed));
    } else if (GetParam() == Ending::success) {
        EXPECT_EQ(result, 8);
    }
    // On every path there is exactly one preparing event and one idle event, and the guard accepts
    // a new start afterwards.
    EXPECT_EQ(read_game_phase(runtime), GamePhase::idle);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event, idle_event));
    EXPECT_TRUE(GameOperation::start(runtime, app));
}

INSTANTIATE_TEST_SUITE_P(Paths, OperationEnding,
                         testing::Values(Ending::success, Ending::failure, Ending::exception));

// Moving into owner leaves `started` without the operation, so its destruction at the end of the
// scope must not end it. Only owner.reset() brings the phase back to idle.
TEST_F(GameState, AMovedOperationEndsWithItsLastOwnerOnly) {
    std::optional<GameOperation> owner;
    {
        auto started = GameOperation::start(runtime, app);
        ASSERT_TRUE(started);
        owner.emplace(std::move(*started));
    }
    EXPECT_EQ(read_game_phase(runtime), GamePhase::preparing);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event));

    owner.reset();
    EXPECT_EQ(read_game_phase(runtime), GamePhase::idle);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event, idle_event));
}

TEST_F(GameState, AHandedOverOperationLeavesThePhaseToTheNextStage) {
    std::optional<HandedOverPhase> launch;
    {
        auto operation = GameOperation::start(runtime, app);
        ASSERT_TRUE(operation);
        // hand_over is called on an rvalue, so the operation is consumed. Its destruction at the
        // end of the scope must leave the phase at preparing and send no idle event.
        launch.emplace(std::move(*operation).hand_over());
    }
    EXPECT_EQ(&launch->runtime, &runtime);
    // app is reached here through a Shell, so the fixture's HeadlessShell address is cast to
    // Shell* to compare the same object.
    EXPECT_EQ(&launch->app, static_cast<Shell*>(&app));
    EXPECT_EQ(read_game_phase(runtime), GamePhase::preparing);
    EXPECT_THAT(game_state_events(app), ElementsAre(preparing_event));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(GameOperation::start(runtime, app)); // the next stage still holds the phase
    testing::internal::GetCapturedStderr();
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
    // Starting from preparing makes a change visible in every case, including the idle ones.
    set_phase(GamePhase::preparing);

    emit_game_state(app, runtime, c.phase, c.exit_code, c.crashed);

    EXPECT_EQ(read_game_phase(runtime), c.phase);
    EXPECT_THAT(game_state_events(app), ElementsAre(c.payload));
}

// The INT32_MIN case checks that the most negative exit code is written as a plain number, and
// each case pairs one combination of phase, exit code and crash flag with its exact payload.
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

    // The phase is read before forwarding, so each entry in seen is the phase that was stored when
    // that event left.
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

    auto operation = GameOperation::start(runtime, shell);
    ASSERT_TRUE(operation);
    const HandedOverPhase launch = std::move(*operation).hand_over();
    emit_game_state(launch.app, launch.runtime, GamePhase::running, std::nullopt, false);
    emit_game_state(launch.app, launch.runtime, GamePhase::idle, 3, false);

    // The first entry comes from start's own event. Together, the three entries show that start
    // and emit_game_state each store the phase before sending.
    EXPECT_THAT(shell.seen, ElementsAre(GamePhase::preparing, GamePhase::running, GamePhase::idle));
}

// write_phase appends a "phase" key after the keys that are already present, and dump_compact
// keeps that insertion order.
TEST(GamePhaseWriter, AddsThePhaseAfterTheKeysAlreadyWritten) {
    json object = json::object();
    write_phase(object, GamePhase::running);
    EXPECT_EQ(dump_compact(object), R"({"phase":"running"})");

    json status = json{{"installed", true}};
    write_phase(status, GamePhase::preparing);
    EXPECT_EQ(dump_compact(status), R"({"installed":true,"phase":"preparing"})");
}

} // namespace
} // namespace qv::game
