/*
 * Tests open_game_folder against a HeadlessShell that records each URI it is asked to open instead
 * of starting a file manager. Each test builds a data folder in a TempFolder, may write a
 * settings.json with a gameDir, and then checks the folders created, the URIs recorded, the
 * returned error and the launcher log, which is reset around every test.
 */
#include "core/launcher_log.hpp"
#include "game/game_folder.hpp"
#include "support/headless_shell.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;

constexpr std::string_view folder_failed = "Impossible d'ouvrir le dossier du jeu.";

class GameFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // A data folder whose name needs escaping in a file URI.
    fs::path data() const { return temp.path() / "données #1 50%"; }
    // Each byte that cannot stand in a file URI is percent-encoded: é becomes its UTF-8 pair
    // %C3%A9, the space %20, # %23 and the percent sign itself %25.
    std::string data_uri() const {
        return "file://" + temp.path().string() + "/donn%C3%A9es%20%231%2050%25";
    }

    TempFolder temp;
    // Must stay declared after temp, because members are built in declaration order and data()
    // reads temp.path().
    HeadlessShell shell{data()};
};

TEST_F(GameFolderTest, LogsWithoutInstanceLogsOpensTheGameFolderCreatingIt) {
    const Result<json> result = open_game_folder(shell, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, nullptr);
    EXPECT_TRUE(fs::is_directory(data() / "game"));
    EXPECT_FALSE(fs::exists(data() / "game" / "instance"));
    EXPECT_EQ(shell.opened(), std::vector<std::string>{data_uri() + "/game"});
}

// With the logs flag, the existing instance/logs folder is opened; without it, the plain game
// folder, recorded in call order.
TEST_F(GameFolderTest, LogsOpensInstanceLogsWhenItExists) {
    fs::create_directories(data() / "game" / "instance" / "logs");
    ASSERT_TRUE(open_game_folder(shell, true));
    ASSERT_TRUE(open_game_folder(shell, false));
    EXPECT_EQ(shell.opened(),
              (std::vector<std::string>{data_uri() + "/game/instance/logs", data_uri() + "/game"}));
}

TEST_F(GameFolderTest, ChosenGameFolderIsCreatedAndOpened) {
    const fs::path chosen = temp.path() / "jeu" / "neuf";
    // A gameDir in settings.json replaces data()/game, and its missing parents jeu and neuf are
    // both created.
    write_text(data() / "settings.json", R"({"gameDir": ")" + chosen.string() + R"("})");
    ASSERT_TRUE(open_game_folder(shell, false));
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(shell.opened(), std::vector<std::string>{"file://" + chosen.string()});
}

TEST_F(GameFolderTest, FailuresAreLoggedWithTheFolderMessage) {
    // The game folder cannot be created under a file.
    write_text(temp.path() / "fichier", "");
    write_text(data() / "settings.json",
               R"({"gameDir": ")" + (temp.path() / "fichier" / "jeu").string() + R"("})");
    testing::internal::CaptureStderr();
    const Result<json> not_created = open_game_folder(shell, false);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("[jeu] "));
    ASSERT_FALSE(not_created);
    EXPECT_EQ(not_created.error(),
              (CommandError{CommandErrorKind::operation_failed, std::string(folder_failed)}));
    // Each failure adds exactly one launcher log entry prefixed "Erreur : ", while stderr gets the
    // same cause prefixed "[jeu] ".
    ASSERT_EQ(snapshot_logs().size(), 1u);
    EXPECT_TRUE(snapshot_logs()[0].text.starts_with("Erreur : "));

    // The file manager cannot be started.
    reset_launcher_log_for_tests();
    // Without settings.json the default game folder is used again, so creation succeeds and only
    // the shell's open fails.
    fs::remove(data() / "settings.json");
    shell.fail_open("aucun gestionnaire de fichiers");
    testing::internal::CaptureStderr();
    const Result<json> not_opened = open_game_folder(shell, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[jeu] aucun gestionnaire de fichiers\n");
    ASSERT_FALSE(not_opened);
    EXPECT_EQ(not_opened.error().message, folder_failed);
    ASSERT_EQ(snapshot_logs().size(), 1u);
    EXPECT_EQ(snapshot_logs()[0].text, "Erreur : aucun gestionnaire de fichiers");
}

TEST_F(GameFolderTest, MissingDataFolderGivesTheGameFolderError) {
    // Has no data folder, so the call fails before anything is opened; stderr is captured only to
    // keep it out of the test output.
    HeadlessShell no_folder;
    testing::internal::CaptureStderr();
    const Result<json> result = open_game_folder(no_folder, true);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::operation_failed,
                                            "Dossier de données introuvable."}));
    EXPECT_TRUE(no_folder.opened().empty());
}

} // namespace
} // namespace qv::game
