/*
 * Tests remove_stray_mods on a temporary mods folder. The walk removes jar files not named in the
 * kept list from the top level, and every jar found in subfolders, while keeping other files. It
 * never follows links, deletes a jar link itself, and writes one stderr line per removal. A
 * deletion error stops the walk and is returned.
 */
#include "core/text.hpp"
#include "install/stray_mods.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;

class StrayModsTest : public ::testing::Test {
  protected:
    // The walk's result and what it wrote to standard error.
    std::pair<qv::Expected<void, std::string>, std::string>
    walk(const std::vector<std::string>& kept) {
        ::testing::internal::CaptureStderr();
        // Returns the walk's result together with what it wrote to stderr.
        auto result = remove_stray_mods(mods_, mods_, kept);
        return {std::move(result), ::testing::internal::GetCapturedStderr()};
    }

    void put(const fs::path& relative) { write_text(mods_ / relative, "octets"); }

    // Every path under the mods folder, links not followed, sorted.
    std::vector<std::string> remaining() const {
        std::vector<std::string> paths;
        // A recursive_directory_iterator with default options does not descend into linked
        // folders, so links show up as single entries.
        for (auto it = fs::recursive_directory_iterator(mods_);
             it != fs::recursive_directory_iterator(); ++it) {
            paths.push_back(it->path().lexically_relative(mods_).string());
        }
        std::ranges::sort(paths);
        return paths;
    }

    std::string removed_line(const fs::path& relative) const {
        // Lossy decoding lets the expected line be built for file names that are not valid UTF-8.
        return "[jeu] mod retiré (absent du modpack) : " +
               decode_utf8_lossy((mods_ / relative).native()) + "\n";
    }

    TempFolder temp_;
    fs::path mods_ = temp_.path() / "instance" / "mods";
};

TEST_F(StrayModsTest, KeepsListedJarsAtTheTopAndOtherFilesAnywhere) {
    // The top-level listed jar stays; perso.jar is not listed and goes.
    put("sodium-0.6.jar");
    put("perso.jar");
    put("notes.txt");
    // A jar in a subfolder is removed even though its name is listed, since the list applies only
    // at the top.
    put("options/sodium-0.6.jar");
    put("options/lisez-moi.md");

    // lithium.jar is listed but absent, which is not an error.
    const auto [result, err] = walk({"sodium-0.6.jar", "lithium.jar"});

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(remaining(), (std::vector<std::string>{"notes.txt", "options", "options/lisez-moi.md",
                                                     "sodium-0.6.jar"}));
    EXPECT_NE(err.find(removed_line("perso.jar")), std::string::npos) << err;
    EXPECT_NE(err.find(removed_line("options/sodium-0.6.jar")), std::string::npos) << err;
    // Exactly the two removals above are logged.
    EXPECT_EQ(std::ranges::count(err, '\n'), 2) << err;
}

TEST_F(StrayModsTest, JarExtensionIgnoresCaseButListedNamesMatchExactly) {
    struct Case {
        const char* file;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"Sodium.jar", true},     {"sodium.jar", false}, {"MAJUSCULES.JAR", false},
        {"Mixte.JaR", false},     {"Listé.JAR", true},   {"archive.jar.bak", true},
        {"sans-extension", true}, {".jar", true},        {"point.", true},
        {"\xff\xfe.jar", false},
    };
    std::vector<std::string> kept = {"Sodium.jar", "Listé.JAR", "\xff\xfe.jar"};
    for (const Case& c : cases) {
        put(c.file);
    }

    const auto [result, err] = walk(kept);

    ASSERT_TRUE(result.has_value()) << result.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(fs::exists(mods_ / c.file), c.kept);
        // A kept file must also have no removal line.
        EXPECT_EQ(err.find(removed_line(c.file)) == std::string::npos, c.kept) << err;
    }
}

TEST_F(StrayModsTest, LinksAreNeverFollowedAndJarLinksAreRemovedThemselves) {
    const fs::path outside = temp_.path() / "ailleurs";
    write_text(outside / "cible.jar", "à garder");
    write_text(outside / "dossier" / "profond.jar", "à garder");
    fs::create_directories(mods_);
    // A link is judged by its own name. The jar links lien.jar, dossier.jar (to a folder) and
    // cassé.jar (broken) are removed, while lien-dossier is kept and not entered.
    fs::create_symlink(outside / "cible.jar", mods_ / "lien.jar");
    fs::create_symlink(outside / "dossier", mods_ / "lien-dossier");
    fs::create_symlink(outside / "dossier", mods_ / "dossier.jar");
    fs::create_symlink(outside / "absent.jar", mods_ / "cassé.jar");
    // Listed, so the link stays though it points outside.
    fs::create_symlink(outside / "cible.jar", mods_ / "listé.jar");

    const auto [result, err] = walk({"listé.jar"});

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(remaining(), (std::vector<std::string>{"lien-dossier", "listé.jar"}));
    EXPECT_EQ(testing_support::read_text(outside / "cible.jar"), "à garder");
    EXPECT_TRUE(fs::exists(outside / "dossier" / "profond.jar"));
    // Three removals: the three unlisted jar links.
    EXPECT_EQ(std::ranges::count(err, '\n'), 3) << err;
}

TEST_F(StrayModsTest, AMissingOrUnlistableFolderIsNotAnError) {
    const auto [missing, missing_err] = walk({});
    EXPECT_TRUE(missing.has_value());
    EXPECT_EQ(missing_err, "");

    // A file in the mods folder's place cannot be listed, and this counts as success with no
    // output.
    write_text(mods_, "un fichier à la place du dossier");
    const auto [file, file_err] = walk({});
    EXPECT_TRUE(file.has_value());
    EXPECT_EQ(file_err, "");
}

TEST_F(StrayModsTest, ADeletionErrorEndsTheWalkWithThatError) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser deletes from a read-only folder";
    }
    put("verrou/perso.jar");
    ::chmod((mods_ / "verrou").c_str(), 0555);

    const auto [result, err] = walk({});
    ::chmod((mods_ / "verrou").c_str(), 0755);

    ASSERT_FALSE(result.has_value());
    // The returned error is the full path, " : " and the system's message.
    EXPECT_EQ(result.error(), (mods_ / "verrou" / "perso.jar").string() + " : Permission denied");
    EXPECT_TRUE(fs::exists(mods_ / "verrou" / "perso.jar"));
}

} // namespace
} // namespace qv::game
