/*
 * Tests copying another launcher's settings into the game instance: the folder copy and its rules
 * on links, overwriting and fabric_loader_dependencies.json files, the copy of one options file, a
 * whole import from one source, and the import_from_source and import_options_file commands.
 * tree_of takes a snapshot of a folder as a map from relative paths to contents, so a test
 * compares the whole result at once. ImportCommands writes settings that name root/game as the
 * game folder, so the instance checked is root/game/instance. It also holds a GameRuntime, so
 * tests can set the phase or take a hold, and check that each import releases the runtime.
 */
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "core/shared_states.hpp"
#include "core/state_registry.hpp"
#include "game/game_guard.hpp"
#include "game/game_state.hpp"
#include "import/settings_import.hpp"
#include "support/command_calls.hpp"
#include "support/file_size_limit.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::CommandAnswer;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// Every file and link beneath a folder with its content ("-> target" for a link), by relative
// path; folders show only through what they hold.
using Tree = std::map<std::string, std::string>;

// Walks with an error code and stops at the first error, so an unreadable folder gives a partial
// tree instead of an exception. The iterator does not enter linked folders, so a link shows as one
// entry with its target and nothing beneath it.
Tree tree_of(const fs::path& folder) {
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = it->path().lexically_relative(folder).string();
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            tree[relative] = read_text(it->path());
        }
    }
    return tree;
}

// The JSON a rejected command answers with.
json failure(const std::string& message) {
    return {{"kind", "operation_failed"}, {"message", message}};
}

class SettingsImport : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    fs::path source() const { return root_.path() / "source"; }
    fs::path instance() const { return root_.path() / "game/instance"; }

    TempFolder root_;
};

TEST_F(SettingsImport, CopiesFilesFolderByFolderButNotFabricDependenciesNorLinks) {
    write_text(source() / "a.json", "a");
    write_text(source() / "fabric_loader_dependencies.json", "no");
    write_text(source() / "mod/b.toml", "b");
    write_text(source() / "mod/deep/fabric_loader_dependencies.json", "no");
    write_text(source() / "mod/deep/c.txt", "c");
    fs::create_directories(source() / "empty/inside");
    write_text(root_.path() / "secret.txt", "secret");
    // Links to a file and to a folder outside the source: copying either would bring content from
    // outside the source into the instance.
    fs::create_symlink(root_.path() / "secret.txt", source() / "link.txt");
    fs::create_directory_symlink(root_.path(), source() / "linked-folder");
    // Neither a file nor a folder, so it must be skipped.
    ASSERT_EQ(::mkfifo((source() / "pipe").c_str(), 0600), 0);

    // The true argument allows overwriting. The count returned is of files copied: a, b and c. The
    // two fabric_loader_dependencies.json files, the links and the pipe are neither copied nor
    // counted.
    auto copied = copy_dir_recursive(source(), instance(), instance() / "config", true);

    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_EQ(*copied, 3U);
    EXPECT_EQ(
        tree_of(instance()),
        (Tree{{"config/a.json", "a"}, {"config/mod/b.toml", "b"}, {"config/mod/deep/c.txt", "c"}}));
    // A folder that holds only folders is not recreated.
    EXPECT_FALSE(fs::exists(instance() / "config/empty"));
}

TEST_F(SettingsImport, KeepsExistingFilesOnlyWithoutOverwrite) {
    write_text(source() / "new.zip", "new");
    write_text(source() / "old.zip", "from source");
    write_text(instance() / "shaderpacks/old.zip", "mine");

    // Without overwrite, only new.zip is copied and counted, and the player's old.zip stays.
    auto kept = copy_dir_recursive(source(), instance(), instance() / "shaderpacks", false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 1U);
    EXPECT_EQ(tree_of(instance()),
              (Tree{{"shaderpacks/new.zip", "new"}, {"shaderpacks/old.zip", "mine"}}));

    // With overwrite, both files count, and old.zip takes the source content.
    auto replaced = copy_dir_recursive(source(), instance(), instance() / "shaderpacks", true);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, 2U);
    EXPECT_EQ(read_text(instance() / "shaderpacks/old.zip"), "from source");

    // A missing source is not an error: there is nothing to copy, so the count is 0.
    EXPECT_EQ(copy_dir_recursive(root_.path() / "absent", instance(), instance() / "x", true), 0U);
}

TEST_F(SettingsImport, NeverWritesThroughALinkInTheInstance) {
    write_text(source() / "sub/options.json", "pris");
    const fs::path outside = root_.path() / "outside";
    write_text(outside / "sub/options.json", "intact");
    fs::create_directories(instance());
    // The instance's config folder is a link to a folder outside the instance.
    fs::create_directory_symlink(outside, instance() / "config");

    auto copied = copy_dir_recursive(source(), instance(), instance() / "config", true);

    ASSERT_TRUE(copied);
    // The outside file is untouched, and config is now a real folder holding the copy. Were it
    // still a link, tree_of would list it as one entry with its target.
    EXPECT_EQ(tree_of(outside), (Tree{{"sub/options.json", "intact"}}));
    EXPECT_EQ(tree_of(instance()), (Tree{{"config/sub/options.json", "pris"}}));
}

TEST_F(SettingsImport, AFailedCopyLeavesTheOldFileWhole) {
    write_text(instance() / "options.txt", "mes options");
    // 3 MiB, big enough for the limit in scope to make the write fail.
    const std::string large(3 * 1024 * 1024, 'o');
    write_text(source() / "options.txt", large);

    Result<ImportedLabels> copied = ImportedLabels{};
    testing::internal::CaptureStderr();
    {
        // Held only around the copy, so the test's own file access afterwards is not limited.
        const testing_support::FileSizeLimit limit;
        copied = copy_options_file(source() / "options.txt", instance());
    }
    // The system's reason goes to standard error; the caller gets only the general message.
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(copied, tl::unexpected(CommandError{CommandErrorKind::operation_failed,
                                                  "La copie des réglages a échoué."}));
    EXPECT_THAT(console, testing::HasSubstr("[jeu] import : File too large"));
    // The old options survive whole, and no other file is left beside them.
    EXPECT_EQ(tree_of(instance()), (Tree{{"options.txt", "mes options"}}));
}

TEST_F(SettingsImport, FromTheOfficialFolderTakesOptionsConfigurationAndNewShaders) {
    write_text(source() / "options.txt", "officiel");
    // Twelve mod files, plus a fabric_loader_dependencies.json that is neither copied nor counted.
    for (int i = 0; i < 12; ++i) {
        write_text(source() / "config" / ("mod" + std::to_string(i) + ".json"), "{}");
    }
    write_text(source() / "config/fabric_loader_dependencies.json", "{}");
    const fs::path game = root_.path() / "game";

    // With the last argument true, the source is a folder: options and configuration are taken.
    // There is no shaderpacks folder yet, so there is no shader label.
    EXPECT_EQ(import_from_source_blocking(source(), game, true),
              (ImportedLabels{"Options et touches", "Configuration des mods (12)"}));

    // A second import replaces the options and the configuration, and adds only new shaders.
    write_text(source() / "options.txt", "officiel 2");
    // a.zip is new. b.zip already exists in the instance with the player's content, so only a.zip
    // is added and counted.
    write_text(source() / "shaderpacks/a.zip", "a");
    write_text(instance() / "shaderpacks/b.zip", "mien");
    write_text(source() / "shaderpacks/b.zip", "b");
    // The configuration is copied again in full and still counts 12, while shaders are only added.
    EXPECT_EQ(import_from_source_blocking(source(), game, true),
              (ImportedLabels{"Options et touches", "Configuration des mods (12)", "Shaders (1)"}));
    EXPECT_EQ(read_text(instance() / "options.txt"), "officiel 2");
    EXPECT_EQ(read_text(instance() / "shaderpacks/b.zip"), "mien");
    EXPECT_FALSE(fs::exists(instance() / "config/fabric_loader_dependencies.json"));

    // Another launcher's source is its one options file.
    write_text(root_.path() / "prism/options.txt", "prism");
    // With false, the path is the options file itself, and only the options are taken.
    EXPECT_EQ(import_from_source_blocking(root_.path() / "prism/options.txt", game, false),
              (ImportedLabels{"Options et touches"}));
    EXPECT_EQ(read_text(instance() / "options.txt"), "prism");
}

// Empty folders, and an options.txt that is a folder, give nothing to copy. The result is an empty
// label list rather than an error.
TEST_F(SettingsImport, AnOfficialFolderWithNothingToTakeGivesNoLabel) {
    fs::create_directories(source() / "config/empty");
    fs::create_directories(source() / "shaderpacks");
    fs::create_directories(source() / "options.txt"); // a folder, not a file
    EXPECT_EQ(import_from_source_blocking(source(), root_.path() / "game", true), ImportedLabels{});
}

// The commands through the dispatcher, with the home folder given through the environment.
class ImportCommands : public SettingsImport {
  protected:
    // Only HOME is saved. XDG_DATA_HOME is set beneath the test home, so launchers under the data
    // root are found there too.
    void SetUp() override {
        SettingsImport::SetUp();
        if (const char* value = std::getenv("HOME")) {
            saved_home_ = value;
        }
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
        states_.manage(std::make_shared<AuthConfig>());
        states_.manage(std::make_shared<SessionState>());
        // Kept so tests can set the phase and check that no operation still holds the runtime
        // after a command.
        runtime_ = &states_.manage(std::make_shared<GameRuntime>());
        Settings settings;
        // The instance these tests check, root/game/instance, lies under this game folder.
        settings.game_dir = (root_.path() / "game").string();
        ASSERT_TRUE(write_settings(app_, settings));
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        }
        SettingsImport::TearDown();
    }

    fs::path home() const { return root_.path() / "home"; }

    CommandAnswer call(const std::string& name, json args = json::object()) {
        return testing_support::call_command(name, std::move(args), app_, states_);
    }

    void set_phase(GamePhase phase) {
        std::lock_guard lock(runtime_->mutex);
        runtime_->phase = phase;
    }

    HeadlessShell app_{root_.path() / "app"};
    StateRegistry states_;
    GameRuntime* runtime_ = nullptr;
    std::optional<std::string> saved_home_;
};

// Each call looks the source up again by its id. The first import brings the options and one
// configuration file. The second source is a single options file, so it replaces only options.txt,
// and the configuration file stays.
TEST_F(ImportCommands, ImportFromSourceCopiesTheSourceFoundAgain) {
    write_text(home() / ".minecraft/options.txt", "officiel");
    write_text(home() / ".minecraft/config/sodium.json", "{}");
    write_text(home() / ".local/share/MultiMC/instances/A/options.txt", "multimc");

    const CommandAnswer official = call("import_from_source", {{"id", "minecraft"}});
    EXPECT_TRUE(official.resolved);
    EXPECT_EQ(official.value, json({"Options et touches", "Configuration des mods (1)"}));
    const CommandAnswer multimc = call("import_from_source", {{"id", "multimc"}});
    EXPECT_TRUE(multimc.resolved);
    EXPECT_EQ(multimc.value, json({"Options et touches"}));
    EXPECT_EQ(tree_of(instance()),
              (Tree{{"config/sodium.json", "{}"}, {"options.txt", "multimc"}}));
    // The import held the runtime only while it ran.
    EXPECT_TRUE(GameOperation::start(*runtime_, app_));
}

TEST_F(ImportCommands, ImportFromSourceFailsWithTheUsersMessage) {
    fs::create_directories(home() / ".minecraft/config");
    struct Case {
        std::string id;
        json error;
        std::string logged;
    };
    // An id with no source found gives one message. A source that is found but holds nothing to
    // import, here an empty config folder, gives another. Each failure is logged with its own
    // line.
    const std::vector<Case> cases = {
        {"lunar", failure("Ces réglages sont introuvables."), "Erreur : source lunar absente"},
        {"minecraft",
         failure("Rien à importer : ni options, ni configuration de mods, ni shaders."),
         "Erreur : import vide"},
    };
    for (const Case& test : cases) {
        testing::internal::CaptureStderr();
        const CommandAnswer answer = call("import_from_source", {{"id", test.id}});
        // Captured only to keep the console quiet.
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(answer.resolved) << test.id;
        EXPECT_EQ(answer.value, test.error) << test.id;
        EXPECT_THAT(testing_support::launcher_texts(), Contains(test.logged));
    }
    // Neither case writes anything into the instance.
    EXPECT_EQ(tree_of(instance()), Tree{});
    // A failed import still releases the runtime.
    EXPECT_TRUE(GameOperation::start(*runtime_, app_));
}

TEST_F(ImportCommands, BothCommandsAreRefusedWhileTheGameIsBusy) {
    write_text(home() / ".minecraft/options.txt", "officiel");
    // Both commands are refused in both busy phases, before any file dialog opens and before the
    // instance is created.
    for (const GamePhase phase : {GamePhase::preparing, GamePhase::running}) {
        set_phase(phase);
        for (const char* command : {"import_from_source", "import_options_file"}) {
            testing::internal::CaptureStderr();
            const CommandAnswer answer = call(command, std::string(command) == "import_from_source"
                                                           ? json{{"id", "minecraft"}}
                                                           : json::object());
            EXPECT_THAT(testing::internal::GetCapturedStderr(),
                        testing::HasSubstr("[jeu] import pendant le jeu"));
            EXPECT_FALSE(answer.resolved);
            EXPECT_EQ(answer.value, failure("Fermez Minecraft avant d'importer des réglages."))
                << command;
        }
    }
    EXPECT_THAT(app_.dialogs(), IsEmpty());
    EXPECT_FALSE(fs::exists(instance()));
}

TEST_F(ImportCommands, AnImportHoldsOffInstallAndLaunchWithoutAnyGameState) {
    // The import's hold is taken outside any command, as if an import were running.
    auto hold = std::make_optional(GameHold::for_import(*runtime_));
    ASSERT_TRUE(*hold);
    const json profile = {{"uuid", "0123456789abcdef0123456789abcdef"}, {"username", "Alex"}};
    // Install and launch are refused with the busy message, and so is a second import.
    for (const char* command : {"install_game", "launch_game"}) {
        testing::internal::CaptureStderr();
        const CommandAnswer answer = call(command, {{"profile", profile}});
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, failure("Une opération est déjà en cours.")) << command;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(call("import_from_source", {{"id", "minecraft"}}).value,
              failure("Une opération est déjà en cours."));
    testing::internal::GetCapturedStderr();
    // The hold changes no phase and sends no game-state event, so it never shows as a game state.
    EXPECT_EQ(read_game_phase(*runtime_), GamePhase::idle);
    EXPECT_THAT(app_.events_named("game-state"), IsEmpty());

    // Dropping the hold frees the runtime for the next operation.
    hold.reset();
    EXPECT_TRUE(GameOperation::start(*runtime_, app_));
}

TEST_F(ImportCommands, ImportOptionsFileCopiesThePickedFileOrNothing) {
    write_text(instance() / "options.txt", "avant");
    // Cancelled: null, and nothing changes.
    const CommandAnswer cancelled = call("import_options_file");
    EXPECT_TRUE(cancelled.resolved);
    EXPECT_EQ(cancelled.value, json(nullptr));
    EXPECT_EQ(read_text(instance() / "options.txt"), "avant");

    write_text(root_.path() / "notes.txt", "choisi");
    // The picked file's name does not matter: its content becomes the instance's options.txt.
    app_.script_dialog(
        std::optional<std::vector<fs::path>>(std::vector{root_.path() / "notes.txt"}));
    const CommandAnswer picked = call("import_options_file");
    EXPECT_TRUE(picked.resolved);
    EXPECT_EQ(picked.value, json({"Options et touches"}));
    EXPECT_EQ(tree_of(instance()), (Tree{{"options.txt", "choisi"}}));

    // A dialog that cannot open gives a failure. The shell's reason appears only on standard
    // error.
    app_.script_dialog(tl::unexpected(ShellError{"portail absent"}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(call("import_options_file").value,
              failure("Impossible d'ouvrir le sélecteur de fichiers."));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("portail absent"));

    // Each of the three calls opened a dialog that allows a single file and has one filter, for
    // .txt.
    ASSERT_EQ(app_.dialogs().size(), 3U);
    EXPECT_FALSE(app_.dialogs()[0].multiple);
    ASSERT_EQ(app_.dialogs()[0].filters.size(), 1U);
    EXPECT_EQ(app_.dialogs()[0].filters[0].name, "Options Minecraft (.txt)");
    EXPECT_THAT(app_.dialogs()[0].filters[0].extensions, ElementsAre("txt"));
}

// A picked options file is answered at once whatever stands there: a link, which the player may
// have set up, is followed; anything but a regular file is refused and the old options stay.
TEST_F(ImportCommands, APickedOptionsFileThatIsNotAFileIsRefusedAtOnce) {
    using testing_support::OddEntry;
    write_text(root_.path() / "notes.txt", "choisi");
    const fs::path picked = root_.path() / "picked" / "options.txt";
    // Each odd kind of entry is made in turn at the same path, with the old options written afresh
    // each round.
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        fs::remove_all(picked.parent_path());
        write_text(instance() / "options.txt", "avant");
        // Making a device node may need rights the test lacks; every other kind must be made.
        if (!testing_support::make_odd_entry(picked, kind, root_.path() / "notes.txt")) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        app_.script_dialog(std::optional<std::vector<fs::path>>(std::vector{picked}));
        std::optional<CommandAnswer> answer;
        ASSERT_TRUE(testing_support::answers_at_once(
            [&] { answer.emplace(call("import_options_file")); }, picked));
        ASSERT_TRUE(answer);
        if (kind == OddEntry::link) {
            EXPECT_EQ(answer->value, json({"Options et touches"}));
            EXPECT_EQ(read_text(instance() / "options.txt"), "choisi");
        } else {
            EXPECT_EQ(answer->value, failure("La copie des réglages a échoué."));
            EXPECT_EQ(read_text(instance() / "options.txt"), "avant");
        }
    }
}

} // namespace
} // namespace qv::game
