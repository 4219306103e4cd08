/*
 * Tests how a finished game is judged and reported: which output lines are crash lines, how a
 * process end becomes an exit code, a crashed flag and a log line, and which enabled personal mods
 * a crash names. The watcher tests start the scripted fake game with output pumps copying into the
 * game's log file, then hand the WatchedGame to watch_game_process. They compare one ordered
 * journal that JournalShell keeps of launcher log lines, events and window requests. SetUp puts
 * the runtime in the running phase, and each case expects the idle phase afterwards.
 */
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "game/game_state.hpp"
#include "launch/game_output.hpp"
#include "launch/game_process.hpp"
#include "launch/game_watcher.hpp"
#include "mods/personal_mods.hpp"
#include "support/fake_game.hpp"
#include "support/headless_shell.hpp"
#include "support/jar_builder.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAreArray;
using testing_support::fake_java_program;
using testing_support::FakeGameScript;
using testing_support::TempFolder;
using testing_support::write_jar;

// Holds crash words and the lowercase id sodium, while sodium_meta declares "Sodium", so this line
// alone makes that mod a suspect whatever the id's case.
const std::string mixin_crash =
    "Caused by: java.lang.RuntimeException: Mixin apply for mod sodium failed";

// A personal mod whose fabric.mod.json holds `meta`.
void put_mod(const std::filesystem::path& folder, const std::string& file,
             const std::string& meta) {
    write_jar(folder / file, {{"fabric.mod.json", meta}});
}

TEST(IsCrashLine, FindsTheCrashWordsInAnyAsciiCase) {
    struct Case {
        std::string line;
        bool crash;
    };
    // Mentioning a mod is not a crash by itself: "mod sodium ... loaded" and the double-quoted
    // form stay false. The form with a quoted name and id followed by "requires" counts.
    const std::vector<Case> cases{
        {"Caused by: java.lang.NullPointerException", true},
        {"CAUSED BY: x", true},
        {"java.lang.IllegalStateException", true},
        {"[Render thread/ERROR]: boom", true},
        {"The game crashed whilst initializing game", true},
        {"[main/WARN]: MIXIN apply failed", true},
        {"Incompatible mods found!", true},
        {"Mod 'Sodium' (sodium) 0.5.8 requires", true},
        {"mod sodium 0.5.8 loaded", false},
        {"Mod \"sodium\" loaded", false},
        {"[main/INFO]: Loading 42 mods", false},
        {"", false},
        // Only ASCII letters change case: a Greek capital epsilon is not an E.
        {"\u0395RROR", false},
        {"Erreur inattendue", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_crash_line(c.line), c.crash) << c.line;
    }
}

TEST(DescribeGameEnd, GivesTheExitCodeTheVerdictAndTheLogLine) {
    struct Case {
        qv::Expected<ProcessEnd, std::error_code> outcome;
        GameEnd end;
    };
    // Every exit code but 0 is a crash and is printed as is, negative ones too. A killing signal
    // is named by its symbol and leaves no exit code. When waiting itself failed there is neither
    // code nor signal, yet the end still counts as a crash.
    const std::vector<Case> cases{
        {ProcessExited{0}, {0, false, "Minecraft s'est fermé normalement."}},
        {ProcessExited{1}, {1, true, "Minecraft s'est arrêté anormalement (code 1)."}},
        {ProcessExited{3}, {3, true, "Minecraft s'est arrêté anormalement (code 3)."}},
        {ProcessExited{-1073741819},
         {-1073741819, true, "Minecraft s'est arrêté anormalement (code -1073741819)."}},
        {ProcessKilled{SIGKILL},
         {std::nullopt, true, "Minecraft s'est arrêté anormalement (signal SIGKILL)."}},
        {ProcessKilled{SIGSEGV},
         {std::nullopt, true, "Minecraft s'est arrêté anormalement (signal SIGSEGV)."}},
        {tl::unexpected(std::make_error_code(std::errc::no_child_process)),
         {std::nullopt, true, "Minecraft s'est arrêté anormalement."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_game_end(c.outcome), c.end) << c.end.log_line;
    }
}

// One table row: the label for the trace, the jars to write as file name and fabric.mod.json text,
// the game output to scan, and the suspects expected.
struct SuspectCase {
    std::string label;
    std::vector<std::pair<std::string, std::string>> mods; // file, fabric.mod.json
    std::string output;
    std::vector<CrashSuspect> suspects;
};

TEST(FindCrashSuspectMods, NamesTheEnabledModsWhoseIdTheCrashLinesHold) {
    const std::string sodium_meta = R"({"id": "Sodium", "name": "Sodium"})";
    // An id matches whatever its case and even inside a longer word, but only on lines holding a
    // crash word, so lithium's Loading line never counts. Ids of two bytes, disabled jars and
    // metadata without an id never match. The name falls back to the id when the metadata has
    // none, as with odium. CRLF endings split lines like LF, and each mod appears once, in the
    // order of the folder's listing, even when named on two lines.
    const std::vector<SuspectCase> cases{
        {"a mixin crash names the mod, whatever the id's case",
         {{"sodium-fabric.jar", sodium_meta}, {"lithium.jar", R"({"id": "lithium"})"}},
         "[main/INFO]: Loading lithium\r\n" + mixin_crash + "\r\n",
         {{"sodium-fabric.jar", "Sodium"}}},
        {"an id of two bytes is never a suspect",
         {{"ab.jar", R"({"id": "ab", "name": "AB"})"}},
         "Caused by: ab\n",
         {}},
        {"a line without a crash word does not count",
         {{"sodium.jar", sodium_meta}},
         "[main/INFO]: Loading mod sodium 0.5.8\n",
         {}},
        {"a disabled mod is never a suspect",
         {{"sodium.jar.disabled", sodium_meta}},
         mixin_crash,
         {}},
        {"a mod without id is never a suspect",
         {{"sodium.jar", R"({"name": "sodium"})"}},
         mixin_crash,
         {}},
        {"the id is found inside a word",
         {{"odium.jar", R"({"id": "odium"})"}},
         mixin_crash,
         {{"odium.jar", "odium"}}},
        {"each mod once, in the listing's order",
         {{"zeta.jar", R"({"id": "zeta", "name": "Zeta"})"},
          {"Alpha.jar", R"({"id": "alpha", "name": "Alpha"})"}},
         "[main/ERROR]: zeta failed\r\nException in alpha, then zeta\n",
         {{"Alpha.jar", "Alpha"}, {"zeta.jar", "Zeta"}}},
        {"no output, no suspect", {{"sodium.jar", sodium_meta}}, "", {}},
    };
    for (const SuspectCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh game folder for each row, so the jars of one row are never seen by the next.
        TempFolder game;
        const std::filesystem::path folder = personal_mods_dir(game.path());
        for (const auto& [file, meta] : c.mods) {
            put_mod(folder, file, meta);
        }

        EXPECT_EQ(find_crash_suspect_mods(folder, c.output), c.suspects);
    }
}

TEST(FindCrashSuspectMods, AMissingFolderHasNoSuspect) {
    TempFolder game;
    EXPECT_EQ(find_crash_suspect_mods(game.path() / "absent", mixin_crash),
              std::vector<CrashSuspect>{});
}

TEST(CrashSuspect, JsonHasTheFileThenTheName) {
    EXPECT_EQ(dump_compact(to_json(CrashSuspect{"sodium.jar", "Sodium"})),
              R"({"file":"sodium.jar","name":"Sodium"})");
}

// A headless shell that writes, in one list and in order, the launcher's log lines, the other
// events (the game's own output left out) and the window requests.
class JournalShell : public HeadlessShell {
  public:
    // Game-log events from the launcher are written as "log <text>", and those from any other
    // source are left out, so the game's own output never enters the journal. Every other event is
    // written as its name and compact payload. The base class still gets every event.
    void emit_event(std::string_view name, const json& payload) override {
        if (name == "game-log") {
            if (payload.at("source") == "launcher") {
                note("log " + payload.at("text").get<std::string>());
            }
        } else {
            note(std::string(name) + " " + dump_compact(payload));
        }
        HeadlessShell::emit_event(name, payload);
    }

    // Only the "main" label gets a window, and only while has_window is set. The null result lets
    // a case run with no window at all.
    std::shared_ptr<Window> window(std::string_view label) override {
        return has_window && label == "main" ? window_ : nullptr;
    }

    // Returns a copy taken under the lock, since notes may be added from another thread while the
    // watcher runs.
    std::vector<std::string> journal() const {
        std::lock_guard lock(mutex_);
        return journal_;
    }

    bool has_window = true;

  private:
    class JournalWindow : public Window {
      public:
        explicit JournalWindow(JournalShell& shell) : shell_(shell) {}
        ShellResult<void> unminimize() override { return request("unminimize"); }
        ShellResult<void> minimize() override { return request("minimize"); }
        ShellResult<void> show() override { return request("show"); }
        ShellResult<void> set_focus() override { return request("set_focus"); }

      private:
        ShellResult<void> request(const std::string& name) {
            shell_.note("window " + name);
            return {};
        }
        JournalShell& shell_;
    };

    void note(std::string entry) {
        std::lock_guard lock(mutex_);
        journal_.push_back(std::move(entry));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> journal_;
    // JournalWindow only stores the reference here, so it can be built while the shell itself is
    // still being constructed.
    std::shared_ptr<Window> window_ = std::make_shared<JournalWindow>(*this);
};

// Starts the fake game with its instructions and its two output pumps, the way the launch does.
class GameWatcher : public ::testing::Test {
  protected:
    void SetUp() override {
        // The launcher log lives outside the fixture. It is reset before being pointed at this
        // test's shell, and again in TearDown, so no line of one test reaches another's journal.
        reset_launcher_log_for_tests();
        set_log_app_handle(&app);
        std::filesystem::create_directories(game_folder() / "logs");
        std::filesystem::create_directories(game_folder() / "instance" / "mods-staff");
        // The phase is set to running under the runtime's mutex, as after a launch, so each case
        // can check that it comes back to idle.
        std::lock_guard lock(runtime.mutex);
        runtime.phase = GamePhase::running;
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    std::filesystem::path game_folder() const { return folder.path() / "game"; }

    std::optional<WatchedGame> start_game(const std::string& instructions,
                                          bool personal_mods_loaded, bool minimize_while_playing) {
        FakeGameScript script(folder.path() / "script", instructions);
        auto file = GameLogFile::create(game_output_log_path(game_folder()));
        auto game = GameProcess::start(fake_java_program, {}, game_folder() / "instance");
        if (!file || !game) {
            return std::nullopt;
        }
        auto pumps = GameOutputPumps::start(game->take_output(), game->take_errors(), *file);
        return WatchedGame{std::move(*game),     std::move(pumps),
                           game_folder(),        game_folder() / "instance" / "mods-staff",
                           personal_mods_loaded, minimize_while_playing};
    }

    TempFolder folder;
    JournalShell app;
    GameRuntime runtime;
};

struct WatchCase {
    std::string label;
    std::string instructions;
    bool personal_mods_loaded;
    bool minimize_while_playing;
    bool has_window;
    std::vector<std::string> journal;
};

class GameWatcherEnds : public GameWatcher, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(GameWatcherEnds, LogsTheEndReportsAndBringsTheWindowBackInOrder) {
    const WatchCase& c = GetParam();
    app.has_window = c.has_window;

    auto game = start_game("out [main/INFO]: started\n" + c.instructions, c.personal_mods_loaded,
                           c.minimize_while_playing);
    ASSERT_TRUE(game);
    // The pumps are shared. A copy is kept before the game is moved into the watcher, so the test
    // can still wait for them to drain.
    const std::shared_ptr<GameOutputPumps> pumps = game->output;

    watch_game_process(app, runtime, std::move(*game));
    ASSERT_TRUE(pumps->wait_until_drained(60s)); // no line of this game lands in the next test

    EXPECT_THAT(app.journal(), ElementsAreArray(c.journal));
    EXPECT_EQ(read_game_phase(runtime), GamePhase::idle);
}

const std::string closed_line = "log Minecraft s'est fermé normalement.";
const std::string no_suspects = "personal-mods-crash []";
const std::vector<std::string> window_back{"window unminimize", "window set_focus"};

std::vector<std::string> operator+(std::vector<std::string> first,
                                   const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The launcher log line comes first. The personal-mods report follows only when personal mods were
// loaded and the game crashed. Next comes the game-state event, whose exitCode is null for a
// signal. The two window requests come last, and only when minimizing was asked for and a main
// window exists. The last lambda names each case by its label.
INSTANTIATE_TEST_SUITE_P(
    Ends, GameWatcherEnds,
    testing::Values(
        WatchCase{"ClosedNormallyWithTheWindowBack", "exit 0\n", true, true, true,
                  std::vector<std::string>{
                      closed_line, R"(game-state {"phase":"idle","exitCode":0,"crashed":false})"} +
                      window_back},
        WatchCase{"ExitCodeWithPersonalModsReportsFirst",
                  "err Caused by: nothing we know\nexit 3\n",
                  true,
                  false,
                  true,
                  {"log Minecraft s'est arrêté anormalement (code 3).", no_suspects,
                   R"(game-state {"phase":"idle","exitCode":3,"crashed":true})"}},
        WatchCase{"KilledWithPersonalMods", "signal SIGKILL\n", true, true, true,
                  std::vector<std::string>{
                      "log Minecraft s'est arrêté anormalement (signal SIGKILL).", no_suspects,
                      R"(game-state {"phase":"idle","exitCode":null,"crashed":true})"} +
                      window_back},
        WatchCase{
            "CrashWithoutPersonalModsSendsNoReport", "exit 1\n", false, true, true,
            std::vector<std::string>{"log Minecraft s'est arrêté anormalement (code 1).",
                                     R"(game-state {"phase":"idle","exitCode":1,"crashed":true})"} +
                window_back},
        WatchCase{"NoWindowToBringBack",
                  "exit 0\n",
                  false,
                  true,
                  false,
                  {closed_line, R"(game-state {"phase":"idle","exitCode":0,"crashed":false})"}}),
    [](const testing::TestParamInfo<WatchCase>& info) { return info.param.label; });

TEST_F(GameWatcher, CrashReportNamesThePersonalModsOfTheGamesLastLines) {
    const std::filesystem::path mods = game_folder() / "instance" / "mods-staff";
    put_mod(mods, "sodium.jar", R"({"id": "sodium", "name": "Sodium"})");
    put_mod(mods, "iris.jar", R"({"id": "iris", "name": "Iris Shaders"})");
    put_mod(mods, "lithium.jar", R"({"id": "lithium", "name": "Lithium"})");
    // The crash lines come last, behind a pipe's worth of output that the pumps still have to
    // copy when the game ends: the report waits for them.
    std::string instructions = "out [main/INFO]: Loading lithium\n";
    // Each of these lines is a 15-byte tag, 80 w and a newline, so 96 bytes. The game therefore
    // writes 96,000 bytes to its errors before the crash lines.
    for (int line = 0; line < 1000; ++line) {
        instructions += "err [Worker/WARN]: " + std::string(80, 'w') + "\n";
    }
    // Sodium matches its id in the mixin line and Iris its id inside the package name. Lithium is
    // named only on an INFO line without a crash word, so it stays out.
    instructions +=
        "err " + mixin_crash + "\nerr Caused by: net.irisshaders.iris.ShaderException\n";
    // Personal mods are loaded and there is no minimizing, so a report is expected but no window
    // requests.
    auto game = start_game(instructions + "exit 1\n", true, false);
    ASSERT_TRUE(game);

    watch_game_process(app, runtime, std::move(*game));

    // The log line naming the suspects comes before the report event. Both come after the end's
    // log line and before the game-state event.
    EXPECT_THAT(
        app.journal(),
        ElementsAreArray(std::vector<std::string>{
            "log Minecraft s'est arrêté anormalement (code 1).",
            "log Mods personnels cités dans l'erreur : Iris Shaders, Sodium.",
            R"(personal-mods-crash [{"file":"iris.jar","name":"Iris Shaders"},{"file":"sodium.jar","name":"Sodium"}])",
            R"(game-state {"phase":"idle","exitCode":1,"crashed":true})"}));
}

} // namespace
} // namespace qv::game
