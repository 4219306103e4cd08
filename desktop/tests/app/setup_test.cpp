/*
 * Tests for start-up. examine_update_marker reads updater/pending.json, left by an update, and
 * compares its target with the running version. It logs success or failure to the launcher log and
 * update.log, then deletes the marker, leaves it, or rewrites it with reported set to true, and
 * returns the marker of a failed update. check_update_marker does the same through the shell and
 * stores the result in FailedUpdate. on_deep_link brings the main window forward for a JSON array
 * of absolute URLs. setup_app joins these with scheme registration, link listening and removal of
 * files left by updates, and it needs FailedUpdate and SessionState in the registry.
 */
#include "app/setup.hpp"
#include "core/launcher_log.hpp"
#include "core/shared_states.hpp"
#include "core/state_registry.hpp"
#include "core/tasks.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"
#include "updater/package_file.hpp"
#include "updater/update_state.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::update_log_texts;
using testing_support::write_text;

// A fixed clock, so the age of each marker in the cases is exact.
constexpr std::uint64_t now_ms = 1'772'355'907'000; // 2026-03-01 09:05:07 UTC
constexpr std::uint64_t day_ms = 86'400'000;

// Writes keys in the order from, to, startedAt, reported; leaving reported out gives a marker
// without that key.
std::string marker_text(std::string_view from, std::string_view to, std::uint64_t started_at,
                        std::optional<bool> reported) {
    std::string text = R"({"from":")" + std::string(from) + R"(","to":")" + std::string(to) +
                       R"(","startedAt":)" + std::to_string(started_at);
    if (reported) {
        text += *reported ? R"(,"reported":true)" : R"(,"reported":false)";
    }
    return text + "}";
}

class SetupTest : public testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    fs::path marker() const { return dir_ / "pending.json"; }
    fs::path log() const { return dir_ / "update.log"; }

    TempFolder temp_;
    // Declared after temp_ and built from it, and dir_ likewise from data_, so the declaration
    // order matters.
    const fs::path data_ = temp_.path() / "data";
    const fs::path dir_ = data_ / "updater";
};

// What the marker file should be after the check: deleted, byte-for-byte unchanged, or rewritten
// with reported set to true.
enum class FileAfter { absent, unchanged, reported };

struct MarkerCase {
    std::string name;
    std::optional<std::string> file;
    std::string current;
    std::vector<std::string> launcher_lines;
    std::vector<std::string> update_log_lines;
    FileAfter file_after;
    // The marker the check should return, present only while a failed update is pending.
    std::optional<updater::Marker> failed;
};

const std::string success_1_12_3 =
    "réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 90 s après la demande).";
const std::string failure_1_12_2 = "ÉCHEC : l'installateur de 1.12.2 → 1.12.3 a été lancé mais "
                                   "la version installée est toujours 1.12.2.";
const std::string too_old = "marqueur de mise à jour trop ancien, oublié.";

// Worked ages: seven days is 604,800,000 ms, so that age is still checked and one millisecond more
// makes the marker too old; it is then deleted, logged only to update.log and not returned. 95,500
// ms shows as 95 s, and a start time in the future shows as 0 s. A pre-release suffix on the
// target is cut, so 1.12.3 meets 1.12.3-beta.1. A newer triple counts as success, but "1.12"
// against "1.13.0" or "v1.12.3" against "1.12.3" is compared as text, so it stays a failure.
std::vector<MarkerCase> marker_cases() {
    const std::string ninety_s_ago = marker_text("1.12.2", "1.12.3", now_ms - 90'000, false);
    return {
        {"first start", std::nullopt, "1.12.3", {}, {}, FileAfter::absent, std::nullopt},
        {"success at the target version",
         ninety_s_ago,
         "1.12.3",
         {"Mise à jour : " + success_1_12_3},
         {success_1_12_3},
         FileAfter::absent,
         std::nullopt},
        {"success at a newer version",
         ninety_s_ago,
         "1.13.0",
         {"Mise à jour : réussie : 1.12.2 → 1.12.3 (version installée : 1.13.0, 90 s après la "
          "demande)."},
         {"réussie : 1.12.2 → 1.12.3 (version installée : 1.13.0, 90 s après la demande)."},
         FileAfter::absent,
         std::nullopt},
        {"failure, first report",
         ninety_s_ago,
         "1.12.2",
         {"Mise à jour : " + failure_1_12_2},
         {failure_1_12_2},
         FileAfter::reported,
         updater::Marker{"1.12.2", "1.12.3", now_ms - 90'000, true}},
        {"failure without a reported key",
         marker_text("1.12.2", "1.12.3", now_ms - 90'000, std::nullopt),
         "1.12.2",
         {"Mise à jour : " + failure_1_12_2},
         {failure_1_12_2},
         FileAfter::reported,
         updater::Marker{"1.12.2", "1.12.3", now_ms - 90'000, true}},
        {"failure already reported",
         marker_text("1.12.2", "1.12.3", now_ms - 90'000, true),
         "1.12.2",
         {},
         {},
         FileAfter::unchanged,
         updater::Marker{"1.12.2", "1.12.3", now_ms - 90'000, true}},
        {"eight days old",
         marker_text("1.12.2", "1.12.3", now_ms - 8 * day_ms, false),
         "1.12.2",
         {},
         {too_old},
         FileAfter::absent,
         std::nullopt},
        {"one millisecond over seven days",
         marker_text("1.12.2", "1.12.3", now_ms - 604'800'001, true),
         "1.12.2",
         {},
         {too_old},
         FileAfter::absent,
         std::nullopt},
        {"exactly seven days is still checked",
         marker_text("1.12.2", "1.12.3", now_ms - 604'800'000, false),
         "1.12.3",
         {"Mise à jour : réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 604800 s après "
          "la demande)."},
         {"réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 604800 s après la demande)."},
         FileAfter::absent,
         std::nullopt},
        {"started in the future counts as age 0",
         marker_text("1.12.2", "1.12.3", now_ms + 30 * day_ms, false),
         "1.12.3",
         {"Mise à jour : réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 0 s après la "
          "demande)."},
         {"réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 0 s après la demande)."},
         FileAfter::absent,
         std::nullopt},
        {"whole seconds rounded down",
         marker_text("1.12.2", "1.12.3", now_ms - 95'500, false),
         "1.12.3",
         {"Mise à jour : réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 95 s après la "
          "demande)."},
         {"réussie : 1.12.2 → 1.12.3 (version installée : 1.12.3, 95 s après la demande)."},
         FileAfter::absent,
         std::nullopt},
        {"pre-release suffix is cut",
         marker_text("1.12.2", "1.12.3-beta.1", now_ms - 1'000, false),
         "1.12.3",
         {"Mise à jour : réussie : 1.12.2 → 1.12.3-beta.1 (version installée : 1.12.3, 1 s "
          "après la demande)."},
         {"réussie : 1.12.2 → 1.12.3-beta.1 (version installée : 1.12.3, 1 s après la "
          "demande)."},
         FileAfter::absent,
         std::nullopt},
        {"two-part versions equal as text",
         marker_text("1.11", "1.12", now_ms - 1'000, false),
         "1.12",
         {"Mise à jour : réussie : 1.11 → 1.12 (version installée : 1.12, 1 s après la "
          "demande)."},
         {"réussie : 1.11 → 1.12 (version installée : 1.12, 1 s après la demande)."},
         FileAfter::absent,
         std::nullopt},
        {"two-part target against a newer triple is compared as text",
         marker_text("1.11", "1.12", now_ms - 1'000, true),
         "1.13.0",
         {},
         {},
         FileAfter::unchanged,
         updater::Marker{"1.11", "1.12", now_ms - 1'000, true}},
        {"leading letter is compared as text",
         marker_text("1.12.2", "v1.12.3", now_ms - 1'000, true),
         "1.12.3",
         {},
         {},
         FileAfter::unchanged,
         updater::Marker{"1.12.2", "v1.12.3", now_ms - 1'000, true}},
        {"broken JSON is left alone",
         R"({"from":"1.12.2","to":)",
         "1.12.3",
         {},
         {},
         FileAfter::unchanged,
         std::nullopt},
        {"missing key is left alone",
         R"({"from":"1.12.2","to":"1.12.3","reported":false})",
         "1.12.2",
         {},
         {},
         FileAfter::unchanged,
         std::nullopt},
        {"duplicate key is refused",
         R"({"from":"1.12.2","to":"1.12.3","startedAt":1,"startedAt":2})",
         "1.12.2",
         {},
         {},
         FileAfter::unchanged,
         std::nullopt},
    };
}

TEST_F(SetupTest, MarkerCheckCases) {
    // Each case starts from an empty updater folder and an empty launcher log.
    for (const MarkerCase& c : marker_cases()) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        reset_launcher_log_for_tests();
        if (c.file) {
            write_text(marker(), *c.file);
        }

        const std::optional<updater::Marker> failed =
            examine_update_marker(dir_, c.current, now_ms);

        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(launcher_texts(), c.launcher_lines);
        EXPECT_EQ(update_log_texts(log()), c.update_log_lines);
        switch (c.file_after) {
        case FileAfter::absent:
            EXPECT_FALSE(fs::exists(marker()));
            break;
        case FileAfter::unchanged:
            EXPECT_EQ(read_text(marker()), *c.file);
            break;
        case FileAfter::reported:
            ASSERT_TRUE(c.failed.has_value());
            // The rewritten file must be exactly the input with reported set to true, in the same
            // key order.
            EXPECT_EQ(read_text(marker()),
                      marker_text(c.failed->from, c.failed->to, c.failed->started_at, true));
            break;
        }
    }
}

// An entry that is not a regular file in the marker's place (a link included, even to the marker
// of a failed update) reads at once as no marker: nothing reported, nothing logged.
TEST_F(SetupTest, AMarkerThatIsNotAFileReadsAsNoneAtOnce) {
    using testing_support::OddEntry;
    // The failing marker sits outside the updater folder, so the link case points to it from
    // marker().
    const fs::path failed_marker = temp_.path() / "pending.json";
    write_text(failed_marker, marker_text("1.12.2", "1.12.3", now_ms - 90'000, false));
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        reset_launcher_log_for_tests();
        if (!testing_support::make_odd_entry(marker(), kind, failed_marker)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        // Starts non-empty, so an empty result proves the call actually assigned it.
        std::optional<updater::Marker> failed = updater::Marker{};
        ASSERT_TRUE(testing_support::answers_at_once(
            [&] { failed = examine_update_marker(dir_, "1.12.2", now_ms); }, marker()));
        EXPECT_EQ(failed, std::nullopt);
        EXPECT_TRUE(launcher_texts().empty());
        // Not even update.log is created.
        EXPECT_FALSE(fs::exists(log()));
    }
}

TEST_F(SetupTest, CheckWithTheShellReportsSuccessAndClearsTheFailure) {
    // The shell reports version 1.12.3; check_update_marker reads the real clock, hence
    // now_unix_ms below.
    HeadlessShell app(data_, "1.12.3");
    write_text(marker(), marker_text("1.12.2", "1.12.3", now_unix_ms() - 90'000, false));
    updater::FailedUpdate failed;
    // A failure left from before must be cleared once the update succeeds.
    failed.marker = updater::Marker{"0.1.0", "0.2.0", 1, true};

    check_update_marker(app, failed);

    EXPECT_EQ(failed.marker, std::nullopt);
    EXPECT_EQ(launcher_texts(), std::vector<std::string>{"Mise à jour : " + success_1_12_3});
    EXPECT_EQ(update_log_texts(log()), std::vector<std::string>{success_1_12_3});
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(SetupTest, FailureIsLoggedOnceAndShownAtEveryStart) {
    const std::uint64_t started_at = now_unix_ms() - 90'000;
    write_text(marker(), marker_text("1.12.2", "1.12.3", started_at, false));
    const updater::Marker reported{"1.12.2", "1.12.3", started_at, true};

    HeadlessShell first_run(data_, "1.12.2");
    updater::FailedUpdate first;
    check_update_marker(first_run, first);
    EXPECT_EQ(first.marker, reported);
    EXPECT_EQ(launcher_texts(), std::vector<std::string>{"Mise à jour : " + failure_1_12_2});

    // Clearing the log between the two runs means only the second run's lines are checked.
    reset_launcher_log_for_tests();
    HeadlessShell second_run(data_, "1.12.2");
    updater::FailedUpdate second;
    check_update_marker(second_run, second);
    // The second run logs nothing new, but it still hands the failure to FailedUpdate so it can be
    // shown.
    EXPECT_EQ(second.marker, reported);
    EXPECT_TRUE(launcher_texts().empty());
    EXPECT_EQ(update_log_texts(log()), std::vector<std::string>{failure_1_12_2});
    EXPECT_EQ(read_text(marker()), marker_text("1.12.2", "1.12.3", started_at, true));
}

// With no data folder there is no marker path, and nothing changes.
TEST_F(SetupTest, WithoutDataFolderTheCheckDoesNothing) {
    HeadlessShell app(std::nullopt, "1.12.3");
    updater::FailedUpdate failed;
    check_update_marker(app, failed);
    EXPECT_EQ(failed.marker, std::nullopt);
    EXPECT_TRUE(launcher_texts().empty());
}

TEST(OnDeepLink, BringsTheMainWindowForwardOnlyForAnArrayOfUrls) {
    // The three requests, in the order expected whenever the window is brought forward.
    const std::vector<std::string> forward = {"unminimize", "show", "set_focus"};
    const struct {
        std::string payload;
        bool brought_forward;
    } cases[] = {
        {R"(["quorvel://rejoindre?serveur=1"])", true},
        {R"([])", true},
        {" \n[\"https://quorvel.com/a\", \"quorvel://b\"]\t ", true},
        {R"("quorvel://rejoindre")", false},
        {R"({"url":"quorvel://rejoindre"})", false},
        {R"(["pas une adresse"])", false},
        {R"(["/chemin/relatif"])", false},
        {R"(["quorvel://a", 3])", false},
        {R"([["quorvel://a"]])", false},
        {R"(["quorvel://a"] x)", false},
        {R"(["quorvel://a"])"
         "[]",
         false},
        {"", false},
    };
    for (const auto& c : cases) {
        HeadlessShell app;
        on_deep_link(app, c.payload);
        EXPECT_EQ(app.main()->requests(), c.brought_forward ? forward : std::vector<std::string>{})
            << c.payload;
    }
}

TEST(OnDeepLink, WithoutMainWindowNothingHappens) {
    HeadlessShell app;
    // The pointer outlives its removal from the shell, so the test can check that nothing was
    // asked of it.
    const auto window = app.main();
    app.remove_main_window();
    on_deep_link(app, R"(["quorvel://a"])");
    EXPECT_TRUE(window->requests().empty());
}

TEST(OnDeepLink, AFailingRequestDoesNotStopTheNext) {
    // Each request fails in turn, and all three are still made in order.
    for (const std::string failing : {"unminimize", "show", "set_focus"}) {
        HeadlessShell app;
        app.main()->fail_request(failing);
        on_deep_link(app, R"(["quorvel://a"])");
        EXPECT_EQ(app.main()->requests(),
                  (std::vector<std::string>{"unminimize", "show", "set_focus"}))
            << failing;
    }
}

class SetupAppTest : public SetupTest {
  protected:
    void SetUp() override {
        SetupTest::SetUp();
        // setup_app looks up both of these states, as the death tests below show.
        states_.manage(std::make_shared<updater::FailedUpdate>());
        states_.manage(std::make_shared<SessionState>());
    }
    // The session renewal's first tick runs at once on the task runtime.
    void TearDown() override {
        // The tasks setup_app started must finish before the registry and the folders go away.
        EXPECT_TRUE(wait_for_idle_tasks(std::chrono::seconds(10)));
        SetupTest::TearDown();
    }

    StateRegistry states_;
};

TEST_F(SetupAppTest, ConnectsTheLogBeforeTheMarkerCheck) {
    write_text(marker(), marker_text("1.12.2", "1.12.3", now_unix_ms() - 90'000, false));
    HeadlessShell app(data_, "1.12.2");
    const std::array<std::string_view, 1> schemes = {"quorvel"};

    setup_app(app, states_, schemes);

    // A game-log event carrying the failure line shows that the log reached the shell before the
    // marker was checked.
    const auto events = app.events_named("game-log");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].payload.at("text"), "Mise à jour : " + failure_1_12_2);
    EXPECT_EQ(QV_STATE(states_, updater::FailedUpdate).marker->to, "1.12.3");
    EXPECT_EQ(app.registered_schemes(), std::vector<std::string>{"quorvel"});
}

TEST_F(SetupAppTest, RegistersSchemesInOrderUntilTheFirstFailure) {
    HeadlessShell app(data_);
    // Registration stops at the failing scheme, so the third scheme is never tried.
    app.fail_scheme_registration("deuxieme", "refusé par le système");
    const std::array<std::string_view, 3> schemes = {"quorvel", "deuxieme", "troisieme"};

    testing::internal::CaptureStderr();
    setup_app(app, states_, schemes);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(errors, "[deep-link] enregistrement du protocole: refusé par le système\n");
    EXPECT_EQ(app.registered_schemes(), std::vector<std::string>{"quorvel"});
    // No marker file exists here, so FailedUpdate stays empty.
    EXPECT_EQ(QV_STATE(states_, updater::FailedUpdate).marker, std::nullopt);
}

TEST_F(SetupAppTest, ListensForDeliveredLinks) {
    HeadlessShell app(data_);
    // An empty scheme list registers nothing, but delivered links are still listened for.
    setup_app(app, states_, {});
    EXPECT_TRUE(app.registered_schemes().empty());

    app.deliver("deep-link://new-url", R"(["quorvel://rejoindre"])");
    EXPECT_EQ(app.main()->requests(),
              (std::vector<std::string>{"unminimize", "show", "set_focus"}));
    // A payload that is not JSON brings no further requests.
    app.deliver("deep-link://new-url", "pas du JSON");
    EXPECT_EQ(app.main()->requests().size(), 3U);
}

TEST_F(SetupAppTest, RemovesTheProgramAnUpdateReplacedOnceThePageIsReady) {
    const TempFolder install;
    const fs::path program = install.path() / "Quorvel";
    const fs::path previous = install.path() / ".Quorvel.previous";
    write_text(program, "nouveau");
    write_text(previous, "ancien");
    HeadlessShell app(data_);
    app.set_program_file(program);
    setup_app(app, states_, {});
    // The replaced program stays until the page reports that it is ready.
    EXPECT_TRUE(fs::exists(previous));

    app.deliver(page_ready_event, "null");
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_EQ(read_text(program), "nouveau");
    // Again, with nothing left to remove.
    app.deliver(page_ready_event, "null");
    EXPECT_EQ(read_text(program), "nouveau");
}

// The part file of an update killed midway goes at the start, but not while another launcher
// process is receiving an update into it.
TEST_F(SetupAppTest, RemovesThePartFileOfAnUpdateKilledMidwayUnlessOneIsUnderWay) {
    const TempFolder install;
    const fs::path program = install.path() / "Quorvel";
    const fs::path part = install.path() / ".Quorvel.update";
    const fs::path previous = install.path() / ".Quorvel.previous";
    write_text(program, "actuel");
    write_text(previous, "ancien");
    // The claim is held only inside one pass of the loop, because update is destroyed at the end
    // of each pass.
    for (const bool under_way : {true, false}) {
        SCOPED_TRACE(under_way ? "an update under way" : "no update");
        write_text(part, "début du paquet");
        std::optional<updater::UpdateUnderWay> update;
        if (under_way) {
            update = updater::UpdateUnderWay::claim(program);
            ASSERT_TRUE(update);
        }
        HeadlessShell app(data_);
        app.set_program_file(program);
        setup_app(app, states_, {});
        // The part file survives only while another holder's claim on the program is in force.
        EXPECT_EQ(fs::exists(part), under_way);
        EXPECT_EQ(read_text(program), "actuel");
        EXPECT_TRUE(fs::exists(previous));
        // Lets this pass's tasks finish before the next pass starts its own.
        EXPECT_TRUE(wait_for_idle_tasks(std::chrono::seconds(10)));
    }
}

TEST(SetupAppDeathTest, MissingFailedUpdateStateIsFatal) {
    // The threadsafe style re-runs the test binary for the death check, which matters because
    // setup_app starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HeadlessShell app;
    const StateRegistry empty;
    // With an empty registry, the fatal message names the missing state type.
    EXPECT_DEATH(setup_app(app, empty, {}), "updater::FailedUpdate");
}

TEST(SetupAppDeathTest, TheSessionRenewalLooksUpTheSessionAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only FailedUpdate is registered, so the session renewal dies when it looks up SessionState.
    EXPECT_DEATH(
        {
            HeadlessShell app;
            StateRegistry states;
            states.manage(std::make_shared<updater::FailedUpdate>());
            setup_app(app, states, {});
            // The death is the outcome; the wait only gives the task its time.
            static_cast<void>(wait_for_idle_tasks(std::chrono::seconds(10)));
        },
        "SessionState");
}

} // namespace
} // namespace qv::app
