#include "app/startup.hpp"
#include "core/shared_states.hpp"
#include "game/game_state.hpp"
#include "support/temp_folder.hpp"
#include "updater/update_state.hpp"

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;

constexpr std::array<const char*, 3> setting_names = {"MICROSOFT_CLIENT_ID",
                                                      "MICROSOFT_REDIRECT_PORT", "QUORVEL_API_URL"};

// Clears the three settings from the process environment and puts them back afterwards.
class ClearedSettings {
  public:
    ClearedSettings() {
        for (std::size_t i = 0; i < setting_names.size(); ++i) {
            if (const char* value = std::getenv(setting_names[i])) {
                saved_[i] = value;
            }
            ::unsetenv(setting_names[i]);
        }
    }
    ClearedSettings(const ClearedSettings&) = delete;
    ClearedSettings& operator=(const ClearedSettings&) = delete;
    ~ClearedSettings() {
        for (std::size_t i = 0; i < setting_names.size(); ++i) {
            if (saved_[i]) {
                ::setenv(setting_names[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(setting_names[i]);
            }
        }
    }

  private:
    std::array<std::optional<std::string>, 3> saved_;
};

// Runs start-up from a working folder whose parent holds the .env file.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_folder_ = fs::current_path();
        fs::create_directories(root_.path() / "work");
        fs::current_path(root_.path() / "work");
    }

    void TearDown() override { fs::current_path(previous_folder_); }

    void write_env(std::string_view text) { write_text(root_.path() / ".env", text); }

  private:
    ClearedSettings settings_;
    TempFolder root_;
    fs::path previous_folder_;
};

TEST_F(Startup, BuildsTheConfigurationFromTheEnvFileAndRegistersTheStates) {
    ::setenv("MICROSOFT_REDIRECT_PORT", "9100", 1);
    write_env("MICROSOFT_CLIENT_ID=from-file\nMICROSOFT_REDIRECT_PORT=9200\n"
              "QUORVEL_API_URL=\"https://file.example/\"\n");

    const StartupContext context = prepare_startup();

    const AuthConfig& auth = QV_STATE(context.states, AuthConfig);
    EXPECT_EQ(auth.client_id, "from-file");
    EXPECT_EQ(auth.redirect_port, 9100);
    EXPECT_EQ(auth.api_base_url, "https://file.example");
    EXPECT_FALSE(QV_STATE(context.states, SessionState).session);
    EXPECT_FALSE(QV_STATE(context.states, LoginCancel).cancelled);
    EXPECT_EQ(QV_STATE(context.states, game::GameRuntime).phase, game::GamePhase::idle);
    EXPECT_FALSE(QV_STATE(context.states, updater::PendingUpdate).update);
    EXPECT_FALSE(QV_STATE(context.states, updater::FailedUpdate).marker);

    EXPECT_EQ(context.config.product_name, "Quorvel");
    EXPECT_EQ(context.config.identifier, "com.quorvel.portal");
    EXPECT_EQ(context.config.main_window.label, "main");
    EXPECT_EQ(context.config.main_window.title, "Quorvel");
    EXPECT_EQ(context.config.main_window.width, 1100);
    EXPECT_EQ(context.config.main_window.height, 700);
    EXPECT_EQ(context.config.main_window.min_width, 900);
    EXPECT_EQ(context.config.main_window.min_height, 560);
    EXPECT_TRUE(context.config.main_window.centered);
    EXPECT_EQ(context.config.deep_link_schemes, std::vector<std::string_view>{"quorvel"});
}

// The death test's child runs the test again from its start, so the setting is given through
// the environment it inherits rather than a temporary .env file that its abort would leave behind.
TEST(StartupDeath, AnHttpAddressStopsStartUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ClearedSettings settings;
    ::setenv("QUORVEL_API_URL", "http://api.example", 1);
    EXPECT_EXIT(prepare_startup(), ::testing::KilledBySignal(SIGABRT),
                ::testing::Eq("[config] QUORVEL_API_URL doit être en https:// "
                              "(« http://api.example ») : le jeton Minecraft ne doit jamais "
                              "circuler en clair.\nconfiguration Microsoft manquante\n"));
}

} // namespace
} // namespace qv::app
