#include "build_config.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "install/install_finalisation.hpp"
#include "install/installed.hpp"
#include "install/resource_pack.hpp"
#include "standins/community_api.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::write_text;

// The user-facing messages that several tests expect for refused paths and for failed writes in
// the game folder.
constexpr std::string_view invalid_path = "Un fichier du jeu a un chemin invalide.";
constexpr std::string_view game_dir_failed = "Écriture impossible dans le dossier du jeu.";
// Written before a run that should fail, so the test can check that the record was not
// overwritten.
constexpr std::string_view previous_record = "{\"revision\": 6}";

class InstallFinalisationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        // The server is started before the client is built, and the client is shared by every
        // finalise call in a test.
        server_.start();
        client_ = build_http_client();
        // Resetting the launcher log here and in TearDown means launcher_texts only sees lines
        // from the current test.
        reset_launcher_log_for_tests();
        modpack_.version = "2.1.0";
        modpack_.revision = 7;
        modpack_.minecraft_version = "1.21.1";
        // This is the modpack's only mod, so any other jar in the mods folder counts as stray.
        modpack_.mods.push_back({.id = "sodium",
                                 .name = "Sodium",
                                 .version = "0.6.0",
                                 .file = "sodium-0.6.jar",
                                 .sha256 = std::string(64, 'a'),
                                 .size = 6});
        // The runtime folder lies inside the game folder, so paths that escape the runtime can
        // still land inside the temporary folder and be checked.
        runtime_.runtime_dir = game() / "runtime" / "java-runtime-delta";
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    struct Outcome {
        // Pairs the finalise result with everything written to standard error during the call.
        Result<fs::path> result;
        std::string err;
    };

    // `runtime` may be null; tests pass nullptr only when settings_.java_path is set. Progress
    // reports accumulate in reports_ across every call in a test.
    Outcome finalise(const RuntimeSelection* runtime) {
        ProgressReporter progress(
            [this](const ProgressReport& report) { reports_.push_back(report); });
        ::testing::internal::CaptureStderr();
        // Standard error is captured only around this call, so `err` holds only the lines this run
        // wrote.
        auto result = finalise_install({.game_dir = game(),
                                        .settings = settings_,
                                        .runtime = runtime,
                                        .modpack = modpack_,
                                        .version_id = "1.21.1",
                                        .api_base = server_.base_url(),
                                        .access_token = "jeton-du-joueur",
                                        .client = *client_,
                                        .progress = progress});
        return {std::move(result), ::testing::internal::GetCapturedStderr()};
    }

    Outcome finalise() { return finalise(&runtime_); }

    // Adds an entry to the runtime selection without touching the disk. insert_or_assign lets a
    // later call replace an earlier entry at the same path.
    void runtime_entry(const std::string& path, const std::string& type,
                       std::optional<std::string> target = std::nullopt) {
        runtime_.files.insert_or_assign(path, RuntimeFile{.type = type,
                                                          .raw = std::nullopt,
                                                          .executable = false,
                                                          .target = std::move(target)});
    }

    // A file of the runtime as the downloads leave it.
    void runtime_file(const std::string& path) {
        runtime_entry(path, "file");
        // Unlike runtime_entry, this also writes the file on disk, the way a download would.
        write_text(runtime_.runtime_dir / path, "exécutable");
    }

    // The failure's message, and its cause on standard error and in the launcher log.
    static void expect_failure(const Outcome& outcome, std::string_view message,
                               const std::string& cause) {
        // ASSERT_FALSE returns from this helper only, not from the calling test.
        ASSERT_FALSE(outcome.result.has_value());
        EXPECT_EQ(outcome.result.error(),
                  command_error(CommandErrorKind::operation_failed, message));
        // The cause must appear as a whole "[jeu] " line on standard error and as an "Erreur : "
        // entry in the launcher log.
        EXPECT_NE(outcome.err.find("[jeu] " + cause + "\n"), std::string::npos) << outcome.err;
        const auto texts = launcher_texts();
        EXPECT_NE(std::ranges::find(texts, "Erreur : " + cause), texts.end());
    }

    void keep_previous_record() const { write_text(installed_path(game()), previous_record); }

    // True only when all four natives subfolders for 1.21.1 and the instance folder exist.
    bool launch_folders_exist() const {
        const fs::path natives = game() / "natives" / "1.21.1";
        return fs::is_directory(natives / "java") && fs::is_directory(natives / "jna") &&
               fs::is_directory(natives / "lwjgl") && fs::is_directory(natives / "netty") &&
               fs::is_directory(game() / "instance");
    }

    // Returns the percent of every report in order, and checks that each report carries the
    // "Finalisation" label.
    std::vector<float> percents() const {
        std::vector<float> shown;
        for (const ProgressReport& report : reports_) {
            EXPECT_EQ(report.label, "Finalisation");
            shown.push_back(report.percent);
        }
        return shown;
    }

    const fs::path& game() const { return game_.path(); }
    // Configuration files live under instance/config.
    fs::path config(const std::string& path) const { return game() / "instance" / "config" / path; }

    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::CommunityApiStandin api_{server_};
    testing_support::TempFolder game_;
    std::optional<HttpClient> client_;
    Settings settings_;
    Modpack modpack_;
    RuntimeSelection runtime_;
    std::vector<ProgressReport> reports_;
};

TEST_F(InstallFinalisationTest, ASuccessfulInstallFinishesEverythingAndRecordsItLast) {
    // A directory entry and a file at bin/java, so the selected executable is bin/java inside the
    // runtime.
    runtime_entry("bin", "directory");
    runtime_file("bin/java");
    modpack_.configs.push_back({.path = "quorvel/exemple.json", .content = "{}\n", .force = false});
    write_text(game() / "instance" / "mods" / "sodium-0.6.jar", "sodium");
    // perso.jar is not in the modpack, so it should be removed and logged.
    write_text(game() / "instance" / "mods" / "perso.jar", "perso");
    api_.publish_resource_pack("PK pack");
    // A record from revision 6 exists, and a successful run must replace it with revision 7.
    keep_previous_record();

    const Outcome outcome = finalise();

    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().message;
    EXPECT_EQ(*outcome.result, runtime_.runtime_dir / "bin" / "java");
    EXPECT_EQ(read_text(installed_path(game())), "{\n"
                                                 "  \"revision\": 7,\n"
                                                 "  \"version\": \"2.1.0\",\n"
                                                 "  \"minecraftVersion\": \"1.21.1\"\n"
                                                 "}");
    EXPECT_TRUE(launch_folders_exist());
    EXPECT_TRUE(fs::exists(game() / "instance" / "mods" / "sodium-0.6.jar"));
    EXPECT_FALSE(fs::exists(game() / "instance" / "mods" / "perso.jar"));
    EXPECT_EQ(read_text(config("quorvel/exemple.json")), "{}\n");
    EXPECT_EQ(read_text(resource_pack_zip_path(game())), "PK pack");
    EXPECT_EQ(read_text(game() / "instance" / "options.txt"),
              "resourcePacks:[\"file/quorvel.zip\"]\n");
    // The stray-mod removal is the only line this run writes to standard error.
    EXPECT_EQ(outcome.err, "[jeu] mod retiré (absent du modpack) : " +
                               (game() / "instance" / "mods" / "perso.jar").string() + "\n");
    // Four progress steps in a full run. Failing tests stop earlier, which shows the step where
    // each failure happens.
    EXPECT_EQ(percents(), (std::vector<float>{0, 90, 93, 96}));
    const auto texts = launcher_texts();
    EXPECT_NE(std::ranges::find(texts, "Finalisation"), texts.end());
}

TEST_F(InstallFinalisationTest, AModpackWithoutVersionRecordsNull) {
    modpack_.version = std::nullopt;
    settings_.java_path = "/usr/bin/java";

    // With no runtime and a java_path setting, the run still writes a record in which the missing
    // version appears as JSON null.
    ASSERT_TRUE(finalise(nullptr).result.has_value());

    EXPECT_NE(read_text(installed_path(game())).find("\n  \"version\": null,\n"),
              std::string::npos);
}

TEST_F(InstallFinalisationTest, TheFirstJavaCandidatePresentIsChosen) {
    struct Case {
        std::vector<std::string> files;
        std::string chosen;
    };
    // The expected choices show a candidate order: the jre.bundle path comes before bin/javaw.exe,
    // bin/javaw.exe comes before bin/java.exe, and bin/java.exe comes before bin/java.
    const std::vector<Case> cases = {
        {{"bin/java"}, "bin/java"},
        {{"bin/java.exe", "bin/javaw.exe", "bin/java"}, "bin/javaw.exe"},
        {{"bin/java.exe", "bin/java"}, "bin/java.exe"},
        {{"bin/javaw.exe", "jre.bundle/Contents/Home/bin/java"},
         "jre.bundle/Contents/Home/bin/java"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].chosen);
        // Each case gets its own runtime folder and a cleared file list, so files from earlier
        // cases cannot be chosen.
        runtime_.runtime_dir = game() / "runtime" / ("cas-" + std::to_string(i));
        runtime_.files.clear();
        for (const std::string& file : cases[i].files) {
            runtime_file(file);
        }

        const Outcome outcome = finalise();

        ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().message;
        EXPECT_EQ(*outcome.result, runtime_.runtime_dir / cases[i].chosen);
    }
}

TEST_F(InstallFinalisationTest, WithoutAJavaExecutableTheInstallFailsAndKeepsThePreviousRecord) {
    runtime_entry("bin", "directory");
    // An entry of type directory at bin/java does not count as the executable, so no candidate is
    // found.
    runtime_entry("bin/java", "directory"); // a folder is no executable
    runtime_file("lib/libjvm.so");
    keep_previous_record();

    const Outcome outcome = finalise();

    expect_failure(outcome, "Java n'a pas pu être installé correctement.",
                   "exécutable Java introuvable dans " + runtime_.runtime_dir.string());
    EXPECT_TRUE(fs::is_directory(runtime_.runtime_dir / "bin" / "java"));
    EXPECT_EQ(read_text(installed_path(game())), previous_record);
    EXPECT_FALSE(launch_folders_exist());
    // Progress stops after 90, so the Java lookup comes after that report.
    EXPECT_EQ(percents(), (std::vector<float>{0, 90}));
}

TEST_F(InstallFinalisationTest, TheJavaPathSettingIsTakenUncheckedAndTheRuntimeLeftAlone) {
    // The configured path does not exist, yet it is returned as given.
    settings_.java_path = "/nulle/part/java";
    runtime_entry("bin", "directory");

    const Outcome outcome = finalise();

    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().message;
    EXPECT_EQ(*outcome.result, fs::path("/nulle/part/java"));
    // With a java_path setting, the runtime entries are not laid out on disk, even though the
    // selection is passed.
    EXPECT_FALSE(fs::exists(runtime_.runtime_dir));
    EXPECT_TRUE(fs::exists(installed_path(game())));
    EXPECT_TRUE(launch_folders_exist());
}

TEST_F(InstallFinalisationTest, RuntimeFoldersAndLinksAreMadeInsideTheRuntime) {
    runtime_entry("bin", "directory");
    runtime_entry("legal/java.base", "directory");
    runtime_entry("lib/server", "directory");
    runtime_file("lib/jexec");
    runtime_file("legal/java.desktop/LICENSE");
    // Link targets are relative to the link's own folder and are created exactly as written.
    runtime_entry("bin/java", "link", "../lib/jexec");
    runtime_entry("legal/java.base/LICENSE", "link", "../java.desktop/LICENSE");
    runtime_entry("lib/libjli.so", "link", "server/libjli.so");
    // A plain file already stands where a link should go and must give way to the link.
    write_text(runtime_.runtime_dir / "lib" / "libjli.so", "un ancien fichier");

    // A second run over existing folders and links must succeed and leave the same layout.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Outcome outcome = finalise();

        ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().message;
        EXPECT_EQ(*outcome.result, runtime_.runtime_dir / "bin" / "java");
        EXPECT_TRUE(fs::is_directory(runtime_.runtime_dir / "lib" / "server"));
        EXPECT_EQ(fs::read_symlink(runtime_.runtime_dir / "bin" / "java"), "../lib/jexec");
        EXPECT_EQ(fs::read_symlink(runtime_.runtime_dir / "legal/java.base/LICENSE"),
                  "../java.desktop/LICENSE");
        EXPECT_EQ(fs::read_symlink(runtime_.runtime_dir / "lib" / "libjli.so"), "server/libjli.so");
        // Reading through the LICENSE link reaches the file that runtime_file wrote.
        EXPECT_EQ(read_text(runtime_.runtime_dir / "legal/java.base/LICENSE"), "exécutable");
    }
}

TEST_F(InstallFinalisationTest, PathsLeavingTheRuntimeAreRefused) {
    struct Case {
        std::string path;
        std::string type;
        std::optional<std::string> target;
        std::string refused;
    };
    // Link targets escape by "..", are absolute, or are missing; entry paths escape by "..", or
    // are absolute. A refused link shows "path -> target", with nothing after the arrow when the
    // target is missing. A refused entry whose own path escapes shows only that path, even when it
    // is a link.
    const std::vector<Case> cases = {
        {"bin/java", "link", "../../jdk/bin/java", "bin/java -> ../../jdk/bin/java"},
        {"bin/java", "link", "/usr/bin/java", "bin/java -> /usr/bin/java"},
        {"bin/java", "link", "..", "bin/java -> .."},
        {"bin/java", "link", "../bin/../../x", "bin/java -> ../bin/../../x"},
        {"bin/java", "link", std::nullopt, "bin/java -> "},
        {"../dehors", "link", "bin/java", "../dehors"},
        {"../../dehors", "directory", std::nullopt, "../../dehors"},
        {"/tmp/dehors", "directory", std::nullopt, "/tmp/dehors"},
    };
    keep_previous_record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        runtime_.files.clear();
        runtime_file("lib/jexec");
        // The case entry is added after lib/jexec, which stays a valid file in each case.
        runtime_entry(c.path, c.type, c.target);

        const Outcome outcome = finalise();

        expect_failure(outcome, invalid_path, "chemin refusé : " + c.refused);
        // symlink_status checks whether a link exists at bin/java, whatever it would point to.
        EXPECT_FALSE(fs::exists(fs::symlink_status(runtime_.runtime_dir / "bin" / "java")));
        // "../dehors" from the runtime folder would land in game()/runtime/dehors, which must not
        // be created.
        EXPECT_FALSE(fs::exists(game() / "runtime" / "dehors"));
        EXPECT_EQ(read_text(installed_path(game())), previous_record);
    }
}

TEST_F(InstallFinalisationTest, ConfigurationFilesFollowTheirForceFlag) {
    struct Case {
        const char* path;
        bool force;
        std::optional<std::string> before; // none: absent
        bool rewritten;
    };
    // A config that is not forced and already exists is kept, even when empty. A forced one is
    // rewritten only when its bytes differ from the modpack's. A missing one is always written,
    // along with its parent folders.
    const std::vector<Case> cases = {
        {"joueur.txt", false, "changé par le joueur", false},
        {"vide.txt", false, "", false},
        {"force.txt", true, "changé par le joueur", true},
        {"identique.txt", true, "contenu du modpack", false},
        {"plus-long.txt", true, "contenu du modpack et la suite", true},
        {"latin1.properties", true, "caf\xe9", true},
        {"absent/dans/un/dossier.toml", false, std::nullopt, true},
        {"absent-force.json", true, std::nullopt, true},
    };
    // Setting java_path lets finalise(nullptr) skip the runtime.
    settings_.java_path = "java";
    std::vector<ino_t> inodes;
    for (const Case& c : cases) {
        modpack_.configs.push_back(
            {.path = c.path, .content = "contenu du modpack", .force = c.force});
        if (c.before) {
            write_text(config(c.path), *c.before);
        }
        struct stat info {};
        // Records 0 for files that do not exist yet; any real inode afterwards differs from it.
        inodes.push_back(::stat(config(c.path).c_str(), &info) == 0 ? info.st_ino : 0);
    }

    ASSERT_TRUE(finalise(nullptr).result.has_value());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(read_text(config(cases[i].path)),
                  cases[i].rewritten ? "contenu du modpack" : *cases[i].before);
        struct stat info {};
        ASSERT_EQ(::stat(config(cases[i].path).c_str(), &info), 0);
        // A rewritten file must have a new inode, so it was replaced rather than edited in place.
        // A kept file keeps its inode.
        EXPECT_EQ(info.st_ino == inodes[i], !cases[i].rewritten);
    }
}

// Whatever stands in a forced configuration file's place, the install answers at once: a link,
// pipe, socket or device gives way to the modpack's file, with a line in the launcher log, and
// what a link led to keeps its content; a folder fails the install and stays.
TEST_F(InstallFinalisationTest, AForcedConfigurationThatIsNotAFileIsReplacedAtOnce) {
    using testing_support::OddEntry;
    settings_.java_path = "java";
    modpack_.configs = {{.path = "force.txt", .content = "contenu du modpack", .force = true}};
    const fs::path destination = config("force.txt");
    const testing_support::TempFolder elsewhere;
    const fs::path players_file = elsewhere.path() / "force.txt";
    write_text(players_file, "contenu du modpack");
    // Each kind starts from an empty destination and a fresh launcher log, so the log check sees
    // only this run.
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        reset_launcher_log_for_tests();
        // Creating a device node may be impossible; no other kind may fail to be made.
        if (!testing_support::make_odd_entry(destination, kind, players_file)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        Outcome outcome;
        ASSERT_TRUE(
            testing_support::answers_at_once([&] { outcome = finalise(nullptr); }, destination));
        if (kind == OddEntry::folder) {
            expect_failure(outcome, "Impossible d'écrire la configuration des mods.",
                           destination.string() + " : Is a directory");
            EXPECT_TRUE(fs::is_directory(destination));
            continue;
        }
        ASSERT_TRUE(outcome.result.has_value()) << outcome.err;
        // symlink_status looks at the destination itself, so a link that was left in place would
        // fail this check.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
        EXPECT_EQ(read_text(destination), "contenu du modpack");
        const auto texts = launcher_texts();
        EXPECT_NE(std::ranges::find(texts, "Configuration des mods : " + destination.string() +
                                               " était " +
                                               testing_support::odd_entry_french_name(kind) +
                                               ", remplacé par le fichier du modpack."),
                  texts.end());
    }
    EXPECT_EQ(read_text(players_file), "contenu du modpack");
}

TEST_F(InstallFinalisationTest, AConfigurationFailureKeepsThePreviousRecord) {
    settings_.java_path = "java";
    keep_previous_record();
    // A file stands where the folder of dossier/x.txt should be.
    write_text(config("dossier"), "un fichier à la place d'un dossier");
    modpack_.configs.push_back({.path = "dossier/x.txt", .content = "x", .force = false});

    const Outcome written = finalise(nullptr);

    expect_failure(written, "Impossible d'écrire la configuration des mods.",
                   config("dossier").string() + " : Not a directory");
    EXPECT_EQ(read_text(installed_path(game())), previous_record);
    // The failed config write leaves no launch folders.
    EXPECT_FALSE(launch_folders_exist());

    // A config path that climbs out of the config folder is refused before anything is written.
    modpack_.configs = {{.path = "../options.txt", .content = "x", .force = true}};
    const Outcome refused = finalise(nullptr);

    expect_failure(refused, invalid_path, "chemin refusé : ../options.txt");
    EXPECT_FALSE(fs::exists(game() / "instance" / "options.txt"));
    EXPECT_EQ(read_text(installed_path(game())), previous_record);
}

TEST_F(InstallFinalisationTest, AStrayModThatCannotBeRemovedFailsTheInstall) {
    // The superuser can delete files from a read-only folder, so the test would not fail as
    // intended.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser deletes from a read-only folder";
    }
    settings_.java_path = "java";
    keep_previous_record();
    const fs::path locked = game() / "instance" / "mods" / "verrou";
    // The stray jar sits in a subfolder of mods, so the removal must reach into subfolders.
    write_text(locked / "perso.jar", "perso");
    ::chmod(locked.c_str(), 0555);

    const Outcome outcome = finalise(nullptr);
    ::chmod(locked.c_str(), 0755);

    expect_failure(outcome, "Impossible de préparer les mods.",
                   (locked / "perso.jar").string() + " : Permission denied");
    EXPECT_EQ(read_text(installed_path(game())), previous_record);
    // Progress stops after 93, so mod removal comes after that report.
    EXPECT_EQ(percents(), (std::vector<float>{0, 90, 93}));
}

TEST_F(InstallFinalisationTest, GameFolderWriteFailuresAreReported) {
    settings_.java_path = "java";
    // A folder at the record's path makes writing the record fail.
    fs::create_directories(installed_path(game()));

    const Outcome record = finalise(nullptr);

    expect_failure(record, game_dir_failed, installed_path(game()).string() + " : Is a directory");
    // When the record cannot be written, no launch folders are made.
    EXPECT_FALSE(launch_folders_exist());

    // Removes the empty folder so the record can be written on the next run.
    fs::remove(installed_path(game()));
    // A file where the natives folder for 1.21.1 should be makes the first launch folder
    // impossible to create.
    write_text(game() / "natives" / "1.21.1", "un fichier à la place d'un dossier");
    const Outcome folders = finalise(nullptr);

    expect_failure(folders, game_dir_failed,
                   (game() / "natives" / "1.21.1" / "java").string() + " : Not a directory");
    // The test expects the record to exist even though creating the launch folders failed.
    EXPECT_TRUE(fs::exists(installed_path(game())));
}

} // namespace
} // namespace qv::game
