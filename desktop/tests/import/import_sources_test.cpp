/*
 * Tests how the launcher finds other launchers' settings to import: reading version numbers from
 * profile names, the fixed places an options file may sit, the scan of a home root and a data
 * root, and the detect_import_sources command. The ImportScan fixture builds both roots inside one
 * temporary folder and dates every options file against one shared reference time, so a test
 * chooses which file is newest. DetectImportSources reuses those folders but points HOME and
 * XDG_DATA_HOME at them, so the command finds them through the environment. It also clears the
 * launcher log around each test, so the logged texts can be checked.
 */
#include "core/launcher_log.hpp"
#include "core/shared_states.hpp"
#include "core/state_registry.hpp"
#include "import/import_sources.hpp"
#include "support/command_calls.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::TempFolder;
using testing_support::write_text;

// Each part must be digits with at most one leading '+', and must fit 32 bits: "4294967295" is the
// largest accepted, and one more gives nullopt. Empty parts, a leading or trailing dot, '-', a
// doubled '+', spaces and suffixes such as "-pre1" all give nullopt. Leading zeros are dropped, so
// "007" reads as 7.
TEST(ImportVersionNumbers, ReadsDottedUnsignedNumbersOnly) {
    using Numbers = std::vector<std::uint32_t>;
    const std::vector<std::pair<std::string, std::optional<Numbers>>> cases = {
        {"1.21", Numbers{1, 21}},      {"1.21.4", Numbers{1, 21, 4}},
        {"+1.+2", Numbers{1, 2}},      {"4294967295", Numbers{4294967295U}},
        {"007", Numbers{7}},           {"4294967296", std::nullopt},
        {"default", std::nullopt},     {"", std::nullopt},
        {"1..2", std::nullopt},        {"1.", std::nullopt},
        {".1", std::nullopt},          {"-1", std::nullopt},
        {"+", std::nullopt},           {"++1", std::nullopt},
        {"1.21.4-pre1", std::nullopt}, {" 1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_version_numbers(text), expected) << text;
    }
}

// The order matters: when several candidates in one instance share a modification time, the later
// one wins (see TakesTheNewestOptionsFileOfAllInstances).
TEST(ImportVersionNumbers, OptionsFileCandidatesAreTheThreePlacesInOrder) {
    EXPECT_THAT(options_file_candidates("/i"),
                ElementsAre(fs::path("/i/options.txt"), fs::path("/i/.minecraft/options.txt"),
                            fs::path("/i/minecraft/options.txt")));
}

// A home folder and a data folder built for one test.
class ImportScan : public ::testing::Test {
  protected:
    fs::path home() const { return root_.path() / "home"; }
    fs::path data() const { return root_.path() / "data"; }
    ImportRoots roots() const { return {home(), data()}; }

    // An options file, `age` seconds older than the others' reference time.
    static fs::path options(const fs::path& path, int age = 0) {
        // Every file gets the same content, so only the path and the date tell them apart.
        write_text(path, "key_key.jump:key.keyboard.space\n");
        // A negative age dates the file after the reference time: -100 makes it the newest. The
        // reference is an hour back, so even that date stays in the past.
        fs::last_write_time(path, reference_time - std::chrono::seconds(age));
        return path;
    }

    // Joins id and label as "id: label", for tests that only check which sources were found and in
    // what order.
    static std::vector<std::string> labels(const std::vector<ImportSource>& sources) {
        std::vector<std::string> found;
        found.reserve(sources.size());
        for (const ImportSource& source : sources) {
            found.push_back(source.id + ": " + source.label);
        }
        return found;
    }

    // Computed once for the whole test program, so every test and every file are dated from the
    // same instant.
    static inline const fs::file_time_type reference_time =
        fs::file_time_type::clock::now() - std::chrono::hours(1);
    TempFolder root_;
};

// Each launcher gives at most one source, and the sources come in a fixed order. When a launcher's
// first folder holds an instance with options, the source comes from there: the instance under
// Documents is 100 s newer, yet it loses. A first folder whose instances have no options file is
// passed over for the next folder. Once a folder gives the source, later folders are not used,
// even one holding a file of the same date.
TEST_F(ImportScan, FindsEachLauncherOnceInTheirOrder) {
    // A bare game folder counts. It is the only source whose path is a folder, and the only one
    // marked full.
    fs::create_directories(home() / ".minecraft");
    options(home() / ".lunarclient/profiles/1.21/options.txt");
    const fs::path prism = options(data() / "PrismLauncher/instances/Survie/options.txt");
    // Prism's Flatpak folder comes second and is hidden by the first.
    options(home() / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances/"
                     "Autre/options.txt");
    // The first Modrinth folder has an instance without options: the second one gives the source.
    fs::create_directories(data() / "ModrinthApp/profiles/Vide");
    const fs::path modrinth =
        options(data() / "com.modrinth.theseus/profiles/Fabric/.minecraft/options.txt");
    options(home() / ".config/ModrinthApp/profiles/Tard/options.txt");
    const fs::path atl = options(data() / "ATLauncher/instances/Pack/minecraft/options.txt");
    const fs::path gd = options(data() / "gdlauncher_carbon/data/instances/A/options.txt");
    const fs::path curse = options(home() / "curseforge/minecraft/Instances/Mod/options.txt");
    options(home() / "Documents/curseforge/minecraft/Instances/Doc/options.txt", -100);

    // Without a game version, a profile named by a version still counts; here it is the only one.
    const std::vector<ImportSource> sources = scan_import_sources(roots(), std::nullopt);

    EXPECT_THAT(
        sources,
        ElementsAre(ImportSource{"Minecraft", home() / ".minecraft", "minecraft", true},
                    ImportSource{"Lunar Client (1.21)",
                                 home() / ".lunarclient/profiles/1.21/options.txt", "lunar", false},
                    ImportSource{"Prism Launcher", prism, "prism", false},
                    ImportSource{"Modrinth", modrinth, "modrinth", false},
                    ImportSource{"ATLauncher", atl, "atlauncher", false},
                    ImportSource{"GDLauncher", gd, "gdlauncher", false},
                    ImportSource{"CurseForge", curse, "curseforge", false}));
}

TEST_F(ImportScan, EachRootOnlyGivesTheSourcesBeneathIt) {
    fs::create_directories(home() / ".minecraft"); // even without an options file
    options(home() / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances/"
                     "Flatpak/options.txt");
    options(data() / "MultiMC/instances/Vieux/options.txt");
    options(home() / "Documents/curseforge/minecraft/Instances/Doc/options.txt");

    // With both roots, the four sources come in the fixed order, whichever root each lies under.
    EXPECT_THAT(labels(scan_import_sources(roots(), std::nullopt)),
                ElementsAre("minecraft: Minecraft", "prism: Prism Launcher", "multimc: MultiMC",
                            "curseforge: CurseForge"));
    // Only the data root: the sources found through home are skipped.
    EXPECT_THAT(labels(scan_import_sources({std::nullopt, data()}, std::nullopt)),
                ElementsAre("multimc: MultiMC"));
    EXPECT_THAT(
        labels(scan_import_sources({home(), std::nullopt}, std::nullopt)),
        ElementsAre("minecraft: Minecraft", "prism: Prism Launcher", "curseforge: CurseForge"));
    // Both roots absent: there is nothing to scan, and the answer is empty rather than an error.
    EXPECT_THAT(scan_import_sources({}, std::nullopt), IsEmpty());
}

TEST_F(ImportScan, ALunarProfileMatchesTheGameVersionElseIsTheHighest) {
    struct Case {
        std::vector<std::string> profiles; // in creation order
        std::optional<std::string> version;
        std::optional<std::string> chosen;
    };
    // A profile matches when its numbers start the game version's numbers, and the longest match
    // wins: for 1.21.4, the profile 1.21.4 beats 1.21 and 1. With no match, or a version that does
    // not parse (1.21.4-pre1), the highest profile wins. Profiles are compared by number, so
    // 1.21.10 beats 1.21.9, and 1.20.0 beats 1.20. Names that do not parse are never chosen.
    const std::vector<Case> cases = {
        {{"1.8", "1.20", "1.21"}, "1.21.4", "1.21"},
        {{"1.8", "1.20", "1.21"}, std::nullopt, "1.21"},
        {{"1.8", "1.20"}, "1.21.4", "1.20"},
        {{"1", "1.21", "1.21.4", "1.21.5"}, "1.21.4", "1.21.4"},
        {{"1", "1.21"}, "1.21.4", "1.21"},
        {{"1", "1.20"}, "1.21.4", "1"},
        {{"1.21.5", "1.20"}, "1.21.4", "1.21.5"},
        {{"1.20", "1.21.10", "1.21.9"}, "1.21.4-pre1", "1.21.10"},
        {{"1.20", "1.20.0"}, std::nullopt, "1.20.0"},
        {{"default", "Survie"}, "1.21.4", std::nullopt},
        {{}, "1.21.4", std::nullopt},
    };
    for (const Case& test : cases) {
        TempFolder home;
        for (const std::string& profile : test.profiles) {
            options(home.path() / ".lunarclient/profiles" / profile / "options.txt");
        }
        // This empty 1.22 profile would be the highest, so each case also shows that only profiles
        // with an options file count.
        fs::create_directories(home.path() / ".lunarclient/profiles/1.22"); // no options file
        const std::vector<ImportSource> sources =
            scan_import_sources({home.path(), std::nullopt}, test.version);
        if (!test.chosen) {
            EXPECT_THAT(sources, IsEmpty()) << test.version.value_or("none");
            continue;
        }
        EXPECT_THAT(sources, ElementsAre(ImportSource{"Lunar Client (" + *test.chosen + ")",
                                                      home.path() / ".lunarclient/profiles" /
                                                          *test.chosen / "options.txt",
                                                      "lunar", false}))
            << test.version.value_or("none");
    }
}

// The ages are A/options.txt 300 s, A/.minecraft 200 s, B/minecraft 100 s and C 400 s. The 100 s
// file is the newest, whatever its instance or place within it. D holds no options file and is
// skipped.
TEST_F(ImportScan, TakesTheNewestOptionsFileOfAllInstances) {
    const fs::path instances = data() / "PrismLauncher/instances";
    options(instances / "A/options.txt", 300);
    options(instances / "A/.minecraft/options.txt", 200);
    const fs::path newest = options(instances / "B/minecraft/options.txt", 100);
    options(instances / "C/options.txt", 400);
    fs::create_directories(instances / "D");
    EXPECT_THAT(scan_import_sources(roots(), std::nullopt),
                ElementsAre(ImportSource{"Prism Launcher", newest, "prism", false}));

    // On equal times the one met later wins.
    const fs::path tied = data() / "MultiMC/instances/Egal";
    // All three places in this instance share one date. The third candidate is met last, so it
    // wins.
    for (const fs::path& candidate : options_file_candidates(tied)) {
        options(candidate, 50);
    }
    // Index 1: the instances folder set up above still gives the first source, which comes before
    // this one in the order.
    EXPECT_EQ(scan_import_sources(roots(), std::nullopt).at(1),
              (ImportSource{"MultiMC", tied / "minecraft/options.txt", "multimc", false}));
}

TEST_F(ImportScan, InstancesWithOptionsFollowLinksAndNeedUnicodeNames) {
    const fs::path profiles = home() / ".lunarclient/profiles";
    options(profiles / "1.20/options.txt");
    options(root_.path() / "ailleurs/options.txt");
    // A profile that is a link to a folder elsewhere counts, since links are followed.
    fs::create_directory_symlink(root_.path() / "ailleurs", profiles / "1.21");
    options(profiles / "1.19/.minecraft/options.txt");     // only the top options file counts
    fs::create_directories(profiles / "1.18/options.txt"); // a folder, not a file
    // A name the test expects to be left out of the answer.
    options(profiles / "\xff\xfe/options.txt");
    // A link to nothing is skipped.
    fs::create_symlink(root_.path() / "absent", profiles / "1.17");

    std::vector<std::string> names = find_instance_with_options(profiles);
    // The listing order is not fixed, so it is sorted before comparing.
    std::ranges::sort(names);
    EXPECT_THAT(names, ElementsAre("1.20", "1.21"));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_THAT(find_instance_with_options(root_.path() / "absent"), IsEmpty());
}

// The command, with the home and data folders given through the environment.
class DetectImportSources : public ImportScan {
  protected:
    void SetUp() override {
        reset_launcher_log_for_tests();
        // Each variable that already had a value is kept, so TearDown can put it back.
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            if (const char* value = std::getenv(name)) {
                saved_.emplace_back(name, value);
            }
        }
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data().c_str(), 1);
        states_.manage(std::make_shared<AuthConfig>());
        states_.manage(std::make_shared<SessionState>());
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        for (const auto& [name, value] : saved_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        reset_launcher_log_for_tests();
    }

    // Calls the command with no arguments and expects a resolved answer. The value is returned
    // either way, so a failure still shows in the comparisons.
    json detect() {
        auto answer =
            testing_support::call_command("detect_import_sources", json::object(), app_, states_);
        EXPECT_TRUE(answer.resolved) << answer.value;
        return answer.value;
    }

    HeadlessShell app_{root_.path() / "app"};
    StateRegistry states_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The answer gives each source's id, label and full flag, but not its path. The paths appear only
// in the log line, joined by " ; ".
TEST_F(DetectImportSources, AnswersIdLabelAndFullAndLogsThePaths) {
    EXPECT_EQ(detect(), json::array());
    EXPECT_THAT(testing_support::launcher_texts(),
                Contains("Reprise des réglages : aucun launcher détecté."));

    fs::create_directories(home() / ".minecraft");
    const fs::path multimc = options(data() / "MultiMC/instances/Vieux/options.txt");
    EXPECT_EQ(dump_compact(detect()), R"([{"id":"minecraft","label":"Minecraft","full":true},)"
                                      R"({"id":"multimc","label":"MultiMC","full":false}])");
    EXPECT_THAT(testing_support::launcher_texts(),
                Contains("Reprise des réglages, détecté : Minecraft (" +
                         (home() / ".minecraft").string() + ") ; MultiMC (" + multimc.string() +
                         ")."));
}

} // namespace
} // namespace qv::game
