#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "build_config.hpp"
#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/service_address.hpp"
#include "core/tasks.hpp"
#include "game/game_state.hpp"
#include "install/installed.hpp"
#include "standins/community_api.hpp"
#include "standins/game_mirror.hpp"
#include "standins/sample_game.hpp"
#include "support/command_calls.hpp"
#include "support/game_world.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/modpack_samples.hpp"
#include "support/odd_entries.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using standins::MinecraftServicesStandin;
using testing_support::CommandAnswer;

using testing_support::memory_token;
using testing_support::page_profile;
using testing_support::stored_player;
using testing_support::stored_refresh;
using testing_support::TempFolder;
using testing_support::write_text;

// Builds the JSON a refused command answers with, so a test can compare kind and message in one
// EXPECT_EQ.
json error_value(std::string_view kind, std::string_view message) {
    return json{{"kind", kind}, {"message", message}};
}

// The player's whole world, with the answers of the commands and what went to standard error.
class GameCommands : public testing_support::GameWorld {
  protected:
    // Stderr capture wraps the whole command and is read back right after it, before any other
    // capture can start. The 60-second limit keeps a hung command from blocking the test forever.
    CommandAnswer call(std::string name, json args = json::object()) {
        ::testing::internal::CaptureStderr();
        CommandAnswer answer =
            testing_support::call_command(std::move(name), std::move(args), app, states, 60s);
        console = ::testing::internal::GetCapturedStderr();
        return answer;
    }

    CommandAnswer install() { return call("install_game", {{"profile", page_profile}}); }

    // A refused status is still returned (its value is then the error JSON), so the test goes on
    // after the failed expectation.
    json status() {
        const CommandAnswer answer = call("get_game_status");
        EXPECT_TRUE(answer.resolved) << answer.value;
        return answer.value;
    }

    // Names come in emission order, which the install test relies on to check the first and last
    // events.
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& event : app.events()) {
            names.push_back(event.name);
        }
        return names;
    }

    // Matches by prefix, so "/modpack" counts "/modpack?…" requests too.
    std::size_t api_requests_to(std::string_view prefix) const {
        const auto received = api.requests();
        return std::count_if(received.begin(), received.end(), [&](const auto& request) {
            return request.target.starts_with(prefix);
        });
    }

    // Holds only the stderr of the latest call(); each call overwrites it.
    std::string console;
};

TEST_F(GameCommands, InstallRunsThePhasesAndLeavesTheGameReady) {
    remember_player();
    sign_in_in_memory();
    // Before any install, status reports the published revision 7 and version 2.1.0 with nothing
    // installed and no message.
    const json before = status();
    EXPECT_EQ(before, (json{{"install", "not_installed"},
                            {"phase", "idle"},
                            {"minecraftVersion", game.minecraft_version},
                            {"revision", 7},
                            {"installedRevision", nullptr},
                            {"version", "2.1.0"},
                            {"installedVersion", nullptr},
                            {"message", nullptr}}));

    const CommandAnswer answer = install();
    ASSERT_TRUE(answer.resolved) << answer.value << console;
    EXPECT_EQ(answer.value, nullptr);

    // At least three events means at least one progress report between the two state events.
    const std::vector<std::string> names = event_names();
    ASSERT_GE(names.size(), 3U);
    EXPECT_EQ(names.front(), "game-state");
    EXPECT_EQ(names.back(), "game-state");
    EXPECT_TRUE(std::all_of(names.begin() + 1, names.end() - 1,
                            [](const std::string& name) { return name == "game-progress"; }));
    const auto states_sent = app.events_named("game-state");
    ASSERT_EQ(states_sent.size(), 2U);
    EXPECT_EQ(states_sent[0].payload["phase"], "preparing");
    EXPECT_EQ(states_sent[1].payload,
              (json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", false}}));
    // Collapses runs of equal labels, so reports [A, A, B, B] give [A, B] and only the first and
    // last phases are compared.
    std::vector<std::string> labels;
    for (const auto& event : app.events_named("game-progress")) {
        const std::string label = event.payload["label"];
        if (labels.empty() || labels.back() != label) {
            labels.push_back(label);
        }
    }
    EXPECT_EQ(labels.front(), "Vérification du jeu");
    EXPECT_EQ(labels.back(), "Finalisation");

    const auto log = testing_support::launcher_texts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Le jeu est à jour.");
    // The log shows that the sign-in renewal step ran during the install.
    EXPECT_NE(std::find(log.begin(), log.end(), "[connexion] Xbox Live…"), log.end());
    // The renewed session replaced the one in memory.
    EXPECT_EQ(clone_session_token(session()), std::string(MinecraftServicesStandin::access_token));

    // After a good install the installed revision and version match the published ones.
    const json after = status();
    EXPECT_EQ(after["install"], "ready");
    EXPECT_EQ(after["installedRevision"], 7);
    EXPECT_EQ(after["installedVersion"], "2.1.0");
    // A mod from the sample modpack was written into the instance's mods folder.
    EXPECT_TRUE(
        std::filesystem::exists(game_folder() / "instance" / "mods" / "Sodium(Fabric)-0.6.jar"));
}

// The install state depends only on an integer revision compared with the published 7. A different
// version or Minecraft version still reads as ready, and a higher revision (8) counts as an update
// just like a lower one. A string revision, a missing revision or a file that is not JSON read as
// not installed.
TEST_F(GameCommands, StatusComparesRevisionsOnly) {
    sign_in_in_memory();
    struct Case {
        const char* installed_json;
        const char* install;
        json installed_revision;
    };
    const Case cases[] = {
        {nullptr, "not_installed", nullptr},
        {R"({"revision": 7, "version": "0.1", "minecraftVersion": "other"})", "ready", 7},
        {R"({"revision": 6, "version": null, "minecraftVersion": "x"})", "update_available", 6},
        {R"({"revision": 8, "minecraftVersion": "x"})", "update_available", 8},
        {R"({"revision": "7", "minecraftVersion": "x"})", "not_installed", nullptr},
        {R"({"revision": 7})", "not_installed", nullptr},
        {"not json", "not_installed", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed_json ? c.installed_json : "(none)");
        // Clears the previous case's file; removing a file that is not there is not an error.
        std::filesystem::remove(game_folder() / "installed.json");
        if (c.installed_json != nullptr) {
            std::filesystem::create_directories(game_folder());
            // The assertion treats a false result as a successful write.
            ASSERT_FALSE(write_file_atomic(game_folder() / "installed.json", c.installed_json));
        }
        const json reply = status();
        EXPECT_EQ(reply["install"], c.install);
        EXPECT_EQ(reply["installedRevision"], c.installed_revision);
        EXPECT_EQ(reply["revision"], 7);
        EXPECT_EQ(reply["message"], nullptr);
    }
}

// An entry that is not a regular file in installed.json's place (a link included, even to a good
// installed.json) reads at once as nothing installed.
TEST_F(GameCommands, AnInstalledJsonThatIsNotAFileReadsAsNotInstalledAtOnce) {
    using testing_support::OddEntry;
    sign_in_in_memory();
    const std::filesystem::path installed = game_folder() / "installed.json";
    const TempFolder elsewhere;
    const std::filesystem::path good = elsewhere.path() / "installed.json";
    write_text(good, R"({"revision": 7, "version": "0.1", "minecraftVersion": "x"})");
    // Each kind of odd entry takes installed.json's place in turn, while a valid file waits
    // elsewhere as a link target.
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        // The error_code overload is used because the entry may be absent (first pass), a
        // directory or a link, and cleanup must not throw.
        std::filesystem::remove_all(installed, ignored);
        // When an entry cannot be made, only a device node is allowed to be skipped; any other
        // kind fails the test.
        if (!testing_support::make_odd_entry(installed, kind, good)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        json reply;
        ASSERT_TRUE(testing_support::answers_at_once([&] { reply = status(); }, installed));
        EXPECT_EQ(reply["install"], "not_installed");
        EXPECT_EQ(reply["installedRevision"], nullptr);
    }
}

// With betaChannel off, the status is unavailable even though a valid installed.json is present.
// Every published field, and installedRevision too, comes back null, and the message explains why.
TEST_F(GameCommands, StatusIsUnavailableWhenNothingIsPublishedOnTheChannel) {
    sign_in_in_memory();
    std::filesystem::create_directories(game_folder());
    ASSERT_FALSE(write_file_atomic(game_folder() / "installed.json",
                                   R"({"revision": 7, "minecraftVersion": "x"})"));
    ASSERT_FALSE(write_file_atomic(data.path() / "settings.json", R"({"betaChannel": false})"));
    EXPECT_EQ(
        status(),
        (json{{"install", "unavailable"},
              {"phase", "idle"},
              {"minecraftVersion", nullptr},
              {"revision", nullptr},
              {"installedRevision", nullptr},
              {"version", nullptr},
              {"installedVersion", nullptr},
              {"message", "Le jeu n'est pas encore disponible : aucun modpack n'a été publié."}}));
}

// No session is set in memory, so status is refused with the invalid-session error.
TEST_F(GameCommands, StatusWithoutSessionIsRefused) {
    const CommandAnswer answer = call("get_game_status");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, error_value("invalid_session", invalid_session_message));
}

TEST_F(GameCommands, ASecondOperationIsRefusedAndTheRunningPhaseStays) {
    remember_player();
    sign_in_in_memory();
    {
        // Takes the same mutex that guards the phase, so the write is seen as a running game.
        std::lock_guard lock(runtime().mutex);
        runtime().phase = GamePhase::running;
    }
    // The refusal comes before anything else: no event is sent, no file is requested and the
    // running phase is left as it was.
    const CommandAnswer answer = install();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, error_value("operation_failed", "Une opération est déjà en cours."));
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(status()["phase"], "running");
    EXPECT_TRUE(mirror.requested_paths().empty());
}

TEST_F(GameCommands, AnInstallRunningRefusesASecondOneAndShowsInTheStatus) {
    remember_player();
    sign_in_in_memory();
    // Slowing each mirror body keeps the first install in its preparing phase long enough for the
    // second call to meet it.
    mirror.set_body_pace(200ms);
    // Calls call_command directly rather than call(), so only the second call captures stderr and
    // the two captures never overlap.
    auto first = std::async(std::launch::async, [this] {
        return testing_support::call_command("install_game", {{"profile", page_profile}}, app,
                                             states, 60s);
    });
    // Polls every 5 ms until the first install is visibly busy.
    while (read_game_phase(runtime()) != GamePhase::preparing) {
        std::this_thread::sleep_for(5ms);
    }
    const CommandAnswer second = install();
    EXPECT_FALSE(second.resolved);
    EXPECT_EQ(second.value, error_value("operation_failed", "Une opération est déjà en cours."));
    EXPECT_EQ(status()["phase"], "preparing");

    const CommandAnswer answer = first.get();
    EXPECT_TRUE(answer.resolved) << answer.value;
    // The refused second install sent no state event; the two seen are the first install's.
    EXPECT_EQ(app.events_named("game-state").size(), 2U);
    EXPECT_EQ(status()["install"], "ready");
}

// Without remember_player there is no stored account. The install stops before any file or modpack
// request, still sends its preparing and idle states, and reports no progress.
TEST_F(GameCommands, WithoutAStoredAccountNothingIsDownloaded) {
    sign_in_in_memory();
    const CommandAnswer answer = install();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, error_value("invalid_session", invalid_session_message));
    EXPECT_TRUE(mirror.requested_paths().empty());
    EXPECT_EQ(api_requests_to("/modpack"), 0U);
    EXPECT_EQ(testing_support::launcher_texts().back(), "Échec : La session locale est invalide.");
    const auto states_sent = app.events_named("game-state");
    ASSERT_EQ(states_sent.size(), 2U);
    EXPECT_EQ(states_sent.back().payload["phase"], "idle");
    EXPECT_TRUE(app.events_named("game-progress").empty());
}

// When the renewal cannot be done for a reason that leaves the session usable, the install goes on
// with the token in memory and the page's profile; a refusal by Microsoft stops it.
TEST_F(GameCommands, RenewalFailuresFallBackOrStop) {
    // Capture-free lambdas convert to the function pointer, so each case says which piece of the
    // renewal to break.
    struct Case {
        const char* name;
        void (*break_renewal)(testing_support::SignInServices&);
        bool succeeds;
    };
    const Case cases[] = {
        {"Minecraft Services limits sign-ins",
         [](testing_support::SignInServices& s) {
             s.minecraft.reply_with(MinecraftServicesStandin::too_many_requests("30"));
         },
         true},
        {"token endpoint unreachable",
         [](testing_support::SignInServices&) {
             ::setenv(service_address_variable("microsoft-token").c_str(),
                      testing_support::SignInServices::unreachable_url("/token").c_str(), 1);
         },
         true},
        {"token endpoint refuses the refresh token",
         [](testing_support::SignInServices& s) {
             s.token.reply_with({.status = 400, .body = R"({"error":"invalid_grant"})"});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets scripts and the token address on every pass, so one case's breakage never reaches
        // the next.
        services.token.clear_script();
        services.minecraft.clear_script();
        ::setenv(service_address_variable("microsoft-token").c_str(), services.token.url().c_str(),
                 1);
        // Restores the stored account and the in-memory session that a previous case may have
        // changed.
        remember_player();
        sign_in_in_memory();
        c.break_renewal(services);

        const CommandAnswer answer = install();
        if (c.succeeds) {
            EXPECT_TRUE(answer.resolved) << answer.value << console;
            // On fallback the in-memory token stays and the stored refresh token is unchanged.
            EXPECT_EQ(clone_session_token(session()), memory_token);
            const auto active = auth::load_active_account(app);
            ASSERT_TRUE(active);
            EXPECT_EQ(active->refresh_token, stored_refresh);
            // The modpack was asked for with the token in memory.
            const auto received = api.requests();
            // Searches from the end, because API requests pile up across cases and only the latest
            // modpack request belongs to this case.
            const auto modpack =
                std::find_if(received.rbegin(), received.rend(),
                             [](const auto& r) { return r.target.starts_with("/modpack?"); });
            ASSERT_NE(modpack, received.rend());
            EXPECT_EQ(modpack->header("Authorization"), "Bearer " + memory_token);
        } else {
            // An invalid_grant refusal ends the install with refresh_failed.
            EXPECT_FALSE(answer.resolved);
            EXPECT_EQ(answer.value,
                      error_value("refresh_failed",
                                  "Impossible de renouveler votre session. Reconnectez-vous."));
        }
    }
}

TEST_F(GameCommands, AFailedDownloadReachesThePageAndEndsIdle) {
    remember_player();
    sign_in_in_memory();
    // Queues three 500 replies for each client jar in the sample game, so those downloads fail.
    for (const auto& [path, bytes] : game.files) {
        if (path.ends_with(".jar") && path.find("client") != std::string::npos) {
            mirror.script(path, {{.status = 500}, {.status = 500}, {.status = 500}});
        }
    }
    const CommandAnswer answer = install();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value,
              error_value("operation_failed",
                          "Un téléchargement a échoué. Vérifiez votre connexion et réessayez."));
    EXPECT_EQ(testing_support::launcher_texts().back(),
              "Échec : Un téléchargement a échoué. Vérifiez votre connexion et réessayez.");
    // Even after a failed download, the last event returns the phase to idle. No install is
    // recorded, so status still reads not installed.
    EXPECT_EQ(app.events().back().name, "game-state");
    EXPECT_EQ(app.events().back().payload["phase"], "idle");
    EXPECT_EQ(status()["install"], "not_installed");
}

} // namespace
} // namespace qv::game
