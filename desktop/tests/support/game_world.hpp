#pragma once

#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "build_config.hpp"
#include "core/launcher_log.hpp"
#include "core/player_identity.hpp"
#include "core/shared_states.hpp"
#include "core/tasks.hpp"
#include "game/game_state.hpp"
#include "standins/community_api.hpp"
#include "standins/game_mirror.hpp"
#include "standins/minecraft_services.hpp"
#include "standins/sample_game.hpp"
#include "support/fake_game.hpp"
#include "support/headless_shell.hpp"
#include "support/modpack_samples.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qv::testing_support {

inline const PlayerIdentity stored_player{"069a79f4-44e9-4726-a5be-fca90e38aaf5", "Notch"};
inline const std::string stored_refresh = "M.C5_BAY.-stored-refresh-token";
inline const std::string memory_token = "eyJ-token-already-in-memory";
inline const json page_profile = {{"uuid", "page-uuid"}, {"username", "PagePlayer"}};

// A player's whole world for the game commands: the sign-in services, the community API with the
// sample modpack (revision 7 on the beta channel, its one mod with the Fabric id "sodium") and a
// resource pack, and the publisher's mirror serving the sample game. With `fake_java`, the game's
// Java is the fake game, found under a folder name that needs quoting.
class GameWorld : public ::testing::Test {
  protected:
    explicit GameWorld(bool fake_java = false) : fake_java_(fake_java) {}

    void SetUp() override {
        if (!build::test_build) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        reset_launcher_log_for_tests();
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        for (const auto& [variable, value] : game.service_environment) {
            ::setenv(variable.c_str(), value.c_str(), 1);
        }
        api_server.start();
        api.accept_session(std::string(standins::MinecraftServicesStandin::access_token),
                           std::string(standins::MinecraftServicesStandin::default_id),
                           std::string(standins::MinecraftServicesStandin::default_name));
        api.accept_session(memory_token, "page-uuid", "PagePlayer");
        api.publish_resource_pack("PK\x05\x06 sample pack");
        publish(7);
        auto config = std::make_shared<AuthConfig>();
        config->client_id = "client-test";
        config->api_base_url = api_server.base_url();
        states.manage(std::move(config));
        states.manage(std::make_shared<SessionState>());
        states.manage(std::make_shared<LoginCancel>());
        states.manage(std::make_shared<game::GameRuntime>());
    }

    void TearDown() override {
        using namespace std::chrono_literals;
        EXPECT_TRUE(wait_for_idle_tasks(10s));
        api_server.stop();
        mirror_server.stop();
        for (const auto& [variable, value] : game.service_environment) {
            ::unsetenv(variable.c_str());
        }
    }

    // The sample modpack on the beta channel (the default setting), naming the sample game.
    void publish(std::uint32_t revision) {
        json manifest = sample_manifest(revision);
        manifest["minecraftVersion"] = game.minecraft_version;
        manifest["fabricLoaderVersion"] = game.fabric_loader_version;
        const std::string jar = "PK sodium jar bytes";
        manifest["mods"][0]["sha256"] = api.add_mod_file(jar);
        manifest["mods"][0]["size"] = jar.size();
        api.publish_modpack(manifest, true);
    }

    void remember_player() {
        ASSERT_TRUE(auth::persist_session(app, stored_player, stored_refresh));
        services.token.accept_refresh_token(stored_refresh);
    }

    void sign_in_in_memory() {
        ASSERT_TRUE(auth::set_current_session(session(), memory_token,
                                              auth::session_generation(session())));
    }

    SessionState& session() { return QV_STATE(states, SessionState); }
    game::GameRuntime& runtime() { return QV_STATE(states, game::GameRuntime); }
    std::filesystem::path game_folder() const { return data.path() / "game"; }

    bool fake_java_;
    TempFolder tools;
    SignInServices services;
    standins::StandinServer mirror_server{services.ca()};
    standins::GameMirror mirror{mirror_server};
    standins::StandinServer api_server{services.ca()};
    standins::CommunityApiStandin api{api_server};
    standins::SampleGame game = [this] {
        standins::SampleGameOptions options;
        if (fake_java_) {
            const std::filesystem::path java = tools.path() / "java d'essai" / "quorvel-fake-java";
            std::filesystem::create_directories(java.parent_path());
            std::filesystem::copy_file(fake_java_program, java);
            options.java_program = java;
        }
        mirror_server.start();
        options.mirror_base = mirror_server.base_url();
        standins::SampleGame sample = standins::make_sample_game(options);
        mirror.put_all(sample.files);
        return sample;
    }();
    TempFolder data;
    HeadlessShell app{data.path()};
    StateRegistry states;
};

} // namespace qv::testing_support
