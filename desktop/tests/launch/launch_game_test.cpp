/*
 * Tests the launch_game command end to end: the LaunchGame fixture, built on GameWorld, remembers
 * a signed-in player and routes launcher output to the headless shell. Each test then writes a
 * FakeGameScript telling the fake Java what to print and how to end, calls the command through the
 * shell and checks four things: the answer, the "game-state" events, the launcher log and the
 * files the run leaves behind. Order checks compare positions found by position_of and the
 * fixture's finders, which all give the list's size for an absent entry. Tests that start a game
 * wait for its final idle state before they end.
 */
#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "build_config.hpp"
#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/tasks.hpp"
#include "game/game_state.hpp"
#include "mods/personal_mods.hpp"
#include "standins/community_api.hpp"
#include "standins/game_mirror.hpp"
#include "standins/sample_game.hpp"
#include "support/command_calls.hpp"
#include "support/fake_game.hpp"
#include "support/game_world.hpp"
#include "support/headless_shell.hpp"
#include "support/jar_builder.hpp"
#include "support/log_texts.hpp"
#include "support/modpack_samples.hpp"
#include "support/odd_entries.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using standins::MinecraftServicesStandin;
using testing_support::CommandAnswer;
using testing_support::FakeGameScript;
using testing_support::read_text;
using testing_support::write_text;

using testing_support::page_profile;
const std::string renewed_token(MinecraftServicesStandin::access_token);

// Where a value sits in a list; the list's size when it is not there.
template <typename List, typename Value> std::size_t position_of(const List& list, Value value) {
    // std::find returns end() when the value is absent, so the distance equals the size. An absent
    // value therefore ranks after every present one, and an EXPECT_LT between two absent values
    // fails because both equal the size.
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), value) - list.begin());
}

// The list's elements from `first` on.
template <typename Element>
std::vector<Element> tail_of(const std::vector<Element>& list, std::size_t first) {
    // Requires first <= list.size(). Callers pass a size taken earlier from a list that has only
    // grown since, so the result holds exactly what one run added.
    return {list.begin() + static_cast<std::ptrdiff_t>(first), list.end()};
}

// A remembered player about to press play, whose game's Java is the fake game.
class LaunchGame : public testing_support::GameWorld {
  protected:
    LaunchGame() : GameWorld(true) {}

    // The base SetUp may skip the test, and then nothing else may run. The log handle is set
    // before the player is remembered and signed in, so any launcher line from then on reaches
    // `app` too.
    void SetUp() override {
        GameWorld::SetUp();
        if (IsSkipped()) {
            return;
        }
        set_log_app_handle(&app);
        remember_player();
        sign_in_in_memory();
    }

    void TearDown() override {
        GameWorld::TearDown();
        // Cleared after the base teardown, so the launcher log keeps no pointer to this fixture's
        // shell once the test is over.
        set_log_app_handle(nullptr);
    }

    fs::path java() const {
        // The fake game stands where the installed runtime's java binary lives, so the launcher
        // runs it in place of Java.
        return game_folder() / "runtime" / game.java_component / "bin" / "java";
    }
    fs::path file(const std::string& name) const { return tools.path() / name; }

    void write_settings(std::string_view settings) {
        // write_file_atomic gives a falsy value on success, so ASSERT_FALSE stops the test as soon
        // as a write fails.
        ASSERT_FALSE(write_file_atomic(data.path() / "settings.json", settings));
    }

    CommandAnswer call(std::string name) {
        // Every command is sent for the page's profile and may take up to 60 s before the call
        // gives up.
        return testing_support::call_command(std::move(name), {{"profile", page_profile}}, app,
                                             states, 60s);
    }

    CommandAnswer launch() { return call("launch_game"); }

    std::vector<HeadlessShell::Event> game_states() const { return app.events_named("game-state"); }

    // Waits until the watcher has sent the idle state that ends the run; its payload.
    json wait_for_game_end() {
        // Polls every 2 ms for up to 60 s. On timeout it records a failure and returns null, so a
        // caller comparing the result with an expected payload fails as well.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < limit) {
            const auto sent = game_states();
            // Only the newest state is read; a run counts as ended only while idle is the latest
            // state sent.
            if (!sent.empty() && sent.back().payload["phase"] == "idle") {
                return sent.back().payload;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "the game never ended";
        return nullptr;
    }

    // Every event, as "name payload", in the order sent.
    std::vector<std::string> event_texts() const {
        // Dumping each payload to text lets a test search every event, whatever its shape, for a
        // secret string.
        std::vector<std::string> texts;
        for (const auto& event : app.events()) {
            texts.push_back(event.name + " " + event.payload.dump());
        }
        return texts;
    }

    // The position of the first "game-log" event whose text is `text`.
    std::size_t log_event_position(std::string_view text) const {
        // Same convention as position_of: if no game-log event has this text, the result is
        // events.size().
        const auto events = app.events();
        return static_cast<std::size_t>(std::find_if(events.begin(), events.end(),
                                                     [&](const auto& event) {
                                                         return event.name == "game-log" &&
                                                                event.payload["text"] == text;
                                                     }) -
                                        events.begin());
    }

    // The position of the first "game-state" event in this phase, or events.size() if there is
    // none.
    std::size_t state_event_position(std::string_view phase) const {
        const auto events = app.events();
        return static_cast<std::size_t>(std::find_if(events.begin(), events.end(),
                                                     [&](const auto& event) {
                                                         return event.name == "game-state" &&
                                                                event.payload["phase"] == phase;
                                                     }) -
                                        events.begin());
    }
};

TEST_F(LaunchGame, StartsTheGameWithItsPropertiesAndComesBackToIdleWhenItEnds) {
    // The record line makes the fake game write its working folder and arguments to the record
    // file. The {accessToken} and {property:…} placeholders make it print back the values it was
    // given, which the masking checks below rely on.
    const FakeGameScript script(file("script"), "record " + file("record").string() +
                                                    "\n"
                                                    "out [main/INFO]: Setting user token "
                                                    "{accessToken}\n"
                                                    "err [main/INFO]: Certificate "
                                                    "{property:quorvel.device.cert}\n"
                                                    "out [Render thread/INFO]: Stopping!\n");
    const CommandAnswer answer = launch();
    ASSERT_TRUE(answer.resolved) << answer.value;
    // The command resolves with null; how the run ends reaches the page only through game-state
    // events.
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(wait_for_game_end(), (json{{"phase", "idle"}, {"exitCode", 0}, {"crashed", false}}));

    const auto sent = game_states();
    // A normal run sends exactly three states: preparing, running and the idle state checked
    // above.
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0].payload["phase"], "preparing");
    EXPECT_EQ(sent[1].payload,
              (json{{"phase", "running"}, {"exitCode", nullptr}, {"crashed", false}}));
    EXPECT_EQ(read_game_phase(runtime()), GamePhase::idle);

    const std::vector<std::string> log = testing_support::launcher_texts();
    // The Java line joins the path and the memory range with an em dash and an en dash: 2048–4096
    // Mo.
    const std::string java_line = "Java : " + java().string() + " \u2014 mémoire 2048\u20134096 Mo";
    const std::size_t starting = position_of(log, "Démarrage du jeu");
    const std::size_t java_logged = position_of(log, java_line);
    const std::size_t launched = position_of(log, "Minecraft est lancé.");
    EXPECT_LT(starting, java_logged);
    EXPECT_LT(java_logged, launched);
    // This ASSERT also proves the two lines before are present. launched < size, java_logged <
    // launched and starting < java_logged together rule out either of them being the absent value
    // log.size().
    ASSERT_LT(launched, log.size());
    // The game's last line comes before the line that says how it ended.
    const std::size_t last_game_line = position_of(log, "[Render thread/INFO]: Stopping!");
    EXPECT_LT(launched, last_game_line);
    EXPECT_LT(last_game_line, position_of(log, "Minecraft s'est fermé normalement."));
    // The launch line is forwarded as a game-log event before the running state goes out.
    EXPECT_LT(log_event_position("Minecraft est lancé."), state_event_position("running"));

    const auto record = testing_support::read_fake_game_record(file("record"));
    // The game runs with the instance folder inside the game folder as its working directory.
    EXPECT_EQ(testing_support::record_value(record, "cwd"), (game_folder() / "instance").string());
    const std::vector<std::string>& arguments = record.at("arg");
    EXPECT_NE(position_of(arguments, "-Dquorvel.servers=lobby=127.0.0.1:25565,"
                                     "survie=127.0.0.1:25566"),
              arguments.size());
    EXPECT_NE(position_of(arguments, "-Dquorvel.servers.names=lobby:Lobby,survie:Survie%201.21"),
              arguments.size());
    EXPECT_NE(
        position_of(arguments, "-Dquorvel.device.keyfile=" + (data.path() / "device.pk8").string()),
        arguments.size());
    const auto certificate_argument =
        std::find_if(arguments.begin(), arguments.end(), [](const std::string& argument) {
            return argument.starts_with("-Dquorvel.device.cert=");
        });
    ASSERT_NE(certificate_argument, arguments.end());
    // The certificate is whatever follows the property prefix; it becomes the second secret.
    const std::string certificate =
        certificate_argument->substr(std::string_view("-Dquorvel.device.cert=").size());
    // A certificate of at least 16 characters keeps the search for it below from matching ordinary
    // text by chance.
    ASSERT_GE(certificate.size(), 16U);
    const std::size_t token_flag = position_of(arguments, "--accessToken");
    ASSERT_LT(token_flag + 1, arguments.size());
    // The argument right after the flag must be the renewed token; the ASSERT above keeps
    // token_flag + 1 in range.
    EXPECT_EQ(arguments[token_flag + 1], renewed_token);

    // The game printed both secrets back: every copy of its output shows them masked.
    const std::string game_log = read_text(game_output_log_path(game_folder()));
    // The game's lines did reach its log, so the absence checks below look at real output rather
    // than an empty file.
    EXPECT_NE(game_log.find("Setting user token"), std::string::npos);
    EXPECT_NE(game_log.find("Certificate"), std::string::npos);
    for (const std::string& secret : {renewed_token, certificate}) {
        EXPECT_EQ(game_log.find(secret), std::string::npos) << game_log;
        for (const std::string& line : log) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        for (const std::string& event : event_texts()) {
            EXPECT_EQ(event.find(secret), std::string::npos) << event;
        }
        // Nor is either kept in any file of the launcher's folders (the data and the game).
        for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
            // Only regular files are read; folders and other entries met by the walk are passed
            // over.
            if (entry.is_regular_file()) {
                EXPECT_EQ(read_text(entry.path()).find(secret), std::string::npos) << entry.path();
            }
        }
    }
}

TEST_F(LaunchGame, TheWayTheGameEndsReachesThePage) {
    struct Case {
        const char* ending;
        // null for a run ended by a signal, which has no exit code.
        json exit_code;
        bool crashed;
        const char* line;
    };
    const Case cases[] = {
        {"exit 0", 0, false, "Minecraft s'est fermé normalement."},
        {"exit 3", 3, true, "Minecraft s'est arrêté anormalement (code 3)."},
        {"signal SIGKILL", nullptr, true, "Minecraft s'est arrêté anormalement (signal SIGKILL)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        // Every case prints one line and then ends as its `ending` says, through the same script
        // file.
        const FakeGameScript script(file("script"), std::string("out bonjour\n") + c.ending);
        const std::size_t states_before = game_states().size();
        const CommandAnswer answer = launch();
        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_EQ(wait_for_game_end(),
                  (json{{"phase", "idle"}, {"exitCode", c.exit_code}, {"crashed", c.crashed}}));
        // Each run adds exactly three states, even when states from earlier cases are already
        // there.
        EXPECT_EQ(game_states().size(), states_before + 3);
        const auto log = testing_support::launcher_texts();
        // Counted over the whole log, which keeps earlier cases' lines. Because each case's ending
        // line is different, exactly one copy means this run logged it once.
        EXPECT_EQ(std::count(log.begin(), log.end(), c.line), 1);
    }
}

TEST_F(LaunchGame, ASecondLaunchWhileTheGameRunsIsRefusedAndChangesNothing) {
    const fs::path release = file("release");
    // The fake game blocks until the release file exists, so it is still running during the second
    // launch.
    const FakeGameScript script(file("script"), "wait-for " + release.string() + "\n");
    ASSERT_TRUE(launch().resolved);
    EXPECT_EQ(read_game_phase(runtime()), GamePhase::running);
    const std::size_t states_before = game_states().size();
    const std::size_t lines_before = testing_support::launcher_texts().size();

    const CommandAnswer second = launch();
    EXPECT_FALSE(second.resolved);
    EXPECT_EQ(second.value, (json{{"kind", "operation_failed"},
                                  {"message", "Une opération est déjà en cours."}}));
    // A refused launch sends no game-state event.
    EXPECT_EQ(game_states().size(), states_before);
    // Only the guard's own cause line.
    const auto log = testing_support::launcher_texts();
    // The second launch adds exactly one launcher line and nothing else.
    EXPECT_EQ(tail_of(log, lines_before), std::vector<std::string>{"Erreur : opération en double"});
    EXPECT_EQ(read_game_phase(runtime()), GamePhase::running);

    // Releasing the game and waiting for idle keeps the test from ending while the first run is
    // still going.
    write_text(release, "");
    EXPECT_EQ(wait_for_game_end()["phase"], "idle");
}

TEST_F(LaunchGame, APreparationFailureIsLoggedBeforeThePhaseReturnsToIdle) {
    // Only the beta channel has a modpack.
    write_settings(R"({"betaChannel": false})");
    const std::string message =
        "Le jeu n'est pas encore disponible : aucun modpack n'a été publié.";
    const CommandAnswer answer = launch();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value["message"], message);
    // The failure is the last launcher line, written with the "Échec : " prefix.
    EXPECT_EQ(testing_support::launcher_texts().back(), "Échec : " + message);
    const auto sent = game_states();
    // Preparing and then idle, with no running state in between.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent.back().payload,
              (json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", false}}));
    EXPECT_LT(log_event_position("Échec : " + message), state_event_position("idle"));
    // Preparation failed before any game output log was created.
    EXPECT_FALSE(fs::exists(game_output_log_path(game_folder())));
}

TEST_F(LaunchGame, AJavaThatCannotStartEmptiesTheGameLogAndEndsIdle) {
    // The game is installed first so the java file exists; removing every execute bit then makes
    // starting it fail.
    ASSERT_TRUE(call("install_game").resolved);
    fs::permissions(java(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    const fs::path game_log = game_output_log_path(game_folder());
    fs::create_directories(game_log.parent_path());
    // Output from an earlier game, which the failed start must clear.
    write_text(game_log, "la partie d'avant\n");
    const std::size_t states_before = game_states().size();

    const CommandAnswer answer = launch();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value,
              (json{{"kind", "operation_failed"}, {"message", "Minecraft n'a pas pu démarrer."}}));
    EXPECT_EQ(read_text(game_log), "");
    const auto sent = game_states();
    // Two new states: preparing and idle.
    ASSERT_EQ(sent.size(), states_before + 2);
    EXPECT_EQ(sent.back().payload["phase"], "idle");
    EXPECT_EQ(read_game_phase(runtime()), GamePhase::idle);
    const auto log = testing_support::launcher_texts();
    EXPECT_EQ(log.back(), "Échec : Minecraft n'a pas pu démarrer.");
    // No launch line: the game never counted as started.
    EXPECT_EQ(position_of(log, "Minecraft est lancé."), log.size());
}

// A pipe where the launch writes the game log and where it reads options.txt never holds "Jouer":
// the game starts, its output goes to a new log in the pipe's place, options.txt is left as it
// is, and the launcher log says both.
TEST_F(LaunchGame, PipesInThePlaceOfTheGameLogAndOfTheOptionsNeverHoldTheLaunch) {
    const FakeGameScript script(file("script"), "out bonjour\n");
    const fs::path game_log = game_output_log_path(game_folder());
    const fs::path options = game_folder() / "instance" / "options.txt";
    for (const fs::path& pipe : {game_log, options}) {
        fs::create_directories(pipe.parent_path());
        // Named pipes with no writer or reader, standing where the launch writes its log and reads
        // options.txt.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
    }

    std::optional<CommandAnswer> answer;
    // The launch runs through answers_at_once together with both pipe paths, which must report
    // success.
    ASSERT_TRUE(testing_support::answers_at_once([&] { answer = launch(); },
                                                 std::vector<fs::path>{game_log, options}));
    ASSERT_TRUE(answer && answer->resolved) << (answer ? answer->value : json());
    EXPECT_EQ(wait_for_game_end(), (json{{"phase", "idle"}, {"exitCode", 0}, {"crashed", false}}));

    // symlink_status inspects the entry itself: the pipe has been replaced by a regular file that
    // holds the game's output.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game_log)));
    EXPECT_EQ(read_text(game_log), "bonjour\n");
    // options.txt is still the pipe.
    EXPECT_EQ(fs::symlink_status(options).type(), fs::file_type::fifo);
    const auto log = testing_support::launcher_texts();
    const std::size_t replaced =
        position_of(log, "Le journal du jeu " + game_log.string() +
                             " était un tube nommé : remplacé par un nouveau fichier.");
    EXPECT_LT(replaced, position_of(log, "Minecraft est lancé."));
    // The options warning is logged before the game log is replaced, and the replacement before
    // the launch line.
    EXPECT_LT(position_of(log, "Pack de ressources non activé : " + options.string() +
                                   " est un tube nommé, laissé tel quel."),
              replaced);
}

// A staff member's personal jar that the modpack now carries goes before the game starts; a
// player who is not staff keeps it, as does the staff with nothing in common with the modpack.
TEST_F(LaunchGame, PersonalModsThatTheModpackCarriesAreRemovedForTheStaffOnly) {
    const std::string removed_line =
        "Mods personnels retirés (déjà dans le modpack) : Sodium perso.";
    struct Case {
        const char* settings;
        const char* mod_id;
        bool removed;
    };
    const Case cases[] = {
        {R"({"staffRank": true, "personalModsEnabled": false})", "sodium", true},
        {R"({"staffRank": false})", "sodium", false},
        {R"({"staffRank": true})", "iris", false},
    };
    const FakeGameScript script(file("script"), "exit 0\n");
    // Each case rewrites the same jar at the same path, with only the mod id in fabric.mod.json
    // changed.
    const fs::path jar = personal_mods_dir(game_folder()) / "sodium-perso.jar";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + std::string(" ") + c.mod_id);
        write_settings(c.settings);
        testing_support::write_jar(
            jar, {{"fabric.mod.json",
                   json{{"id", c.mod_id}, {"name", "Sodium perso"}, {"version", "1.0"}}.dump()}});
        // Counts taken before the run, so tail_of keeps only this run's events and lines.
        const std::size_t events_before = app.events().size();
        const std::size_t lines_before = testing_support::launcher_texts().size();

        ASSERT_TRUE(launch().resolved);
        wait_for_game_end();
        // The jar survives exactly in the cases where it is not removed.
        EXPECT_EQ(fs::exists(jar), !c.removed);
        const auto events = app.events();
        const std::vector<HeadlessShell::Event> run = tail_of(events, events_before);
        const auto removal = std::find_if(run.begin(), run.end(), [](const auto& event) {
            return event.name == "personal-mods-removed";
        });
        const auto log = testing_support::launcher_texts();
        const std::vector<std::string> run_log = tail_of(log, lines_before);
        if (!c.removed) {
            EXPECT_EQ(removal, run.end());
            EXPECT_EQ(position_of(run_log, removed_line), run_log.size());
            // A kept jar gives no removal event and no removal line; nothing else is checked for
            // it.
            continue;
        }
        ASSERT_NE(removal, run.end());
        // The event carries the removed mods' names, taken from fabric.mod.json.
        EXPECT_EQ(removal->payload, json::array({"Sodium perso"}));
        EXPECT_EQ(
            std::count_if(run.begin(), run.end(),
                          [](const auto& event) { return event.name == "personal-mods-removed"; }),
            1);
        // Removed once: exactly one event and exactly one log line.
        EXPECT_EQ(std::count(run_log.begin(), run_log.end(), removed_line), 1);
        // Before the server list and the device: the progress that follows them comes later.
        EXPECT_LT(position_of(run_log, removed_line), position_of(run_log, "Démarrage du jeu"));
    }
}

} // namespace
} // namespace qv::game
