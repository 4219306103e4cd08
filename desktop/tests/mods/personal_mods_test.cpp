/*
 * Tests the helpers for the personal mods folder: where it and each file sit, which names count as
 * jars and as valid mod names, and the JSON written for one mod. It also covers listing a folder
 * with each jar's metadata, and removing files whose metadata id the modpack already carries. The
 * fixture makes a fresh temporary game folder per test and points folder_ at its personal mods
 * subfolder, which starts absent. put_jar writes jars with or without metadata, and remaining
 * reads back, sorted, what stays on disk.
 */
#include "mods/personal_mods.hpp"
#include "support/jar_builder.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_jar;
using testing_support::write_text;

// Builds an expected PersonalMod with no issues; the listing test passes fs::file_size of each
// written jar as size, so sizes are not hard-coded.
PersonalMod listed(std::string file, std::string name, std::optional<std::string> version,
                   std::uint64_t size, bool enabled = true) {
    PersonalMod mod;
    mod.file = std::move(file);
    mod.name = std::move(name);
    mod.version = std::move(version);
    mod.size = size;
    mod.enabled = enabled;
    return mod;
}

class PersonalModsTest : public ::testing::Test {
  protected:
    // A jar whose fabric.mod.json holds `meta`; none when `meta` is empty.
    fs::path put_jar(const fs::path& path, const std::string& meta) {
        // Same two shapes as in the listing tests: a lone class entry when meta is empty,
        // otherwise only the metadata file.
        if (meta.empty()) {
            write_jar(path, {{"net/Mod.class", "\xCA\xFE\xBA\xBE"}});
        } else {
            write_jar(path, {{"fabric.mod.json", meta}});
        }
        return path;
    }

    fs::path put_mod(const std::string& file, const std::string& meta) {
        return put_jar(folder_ / file, meta);
    }

    // Names left in folder_ after a removal, sorted because directory_iterator gives no fixed
    // order.
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    // Declared before folder_ on purpose: members are initialized in declaration order, so the
    // temporary folder exists when folder_ is computed from its path.
    TempFolder temp_;
    fs::path folder_ = personal_mods_dir(temp_.path());
};

// A disabled mod keeps its listed file name; only its path on disk gets the .disabled suffix.
TEST_F(PersonalModsTest, FolderAndFilePaths) {
    EXPECT_EQ(personal_mods_dir("/jeu"), fs::path("/jeu/instance/mods-staff"));

    PersonalMod mod = listed("sodium.jar", "Sodium", std::nullopt, 0);
    EXPECT_EQ(personal_mod_path("/mods", mod), fs::path("/mods/sodium.jar"));
    mod.enabled = false;
    EXPECT_EQ(personal_mod_path("/mods", mod), fs::path("/mods/sodium.jar.disabled"));
}

TEST_F(PersonalModsTest, JarAndModFileNames) {
    struct Case {
        std::string name;
        bool jar;
        bool valid;
    };
    // is_jar_name looks only at a .jar suffix, in any case. is_valid_mod_file_name also refuses a
    // leading dot, a slash, a backslash, a drive prefix, a name that is not UTF-8, and more than
    // 150 bytes. So 146 + 4 bytes passes and 147 + 4 fails. With the two-byte sequence, 144 + 2 +
    // 4 = 150 bytes passes, while 145 + 2 + 4 = 151 fails even though it holds only 150 code
    // points.
    const std::vector<Case> cases = {
        {"sodium.jar", true, true},
        {"Gamma.JAR", true, true},
        {"Mixte.jAr", true, true},
        {".jar", true, false},
        {".cache.jar", true, false},
        {"sodium.jar.disabled", false, false},
        {"sodium.jarx", false, false},
        {"sodium-jar", false, false},
        {"jar", false, false},
        {"", false, false},
        {"mods/sodium.jar", true, false},
        {"mods\\sodium.jar", true, false},
        {"C:sodium.jar", true, false},
        {"\xFF.jar", true, false},
        {std::string(146, 'a') + ".jar", true, true},
        {std::string(147, 'a') + ".jar", true, false},
        // 150 bytes, but fewer code points
        {std::string(144, 'a') + "\xC3\xA9.jar", true, true},
        {std::string(145, 'a') + "\xC3\xA9.jar", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_jar_name(c.name), c.jar) << c.name;
        EXPECT_EQ(is_valid_mod_file_name(c.name), c.valid) << c.name;
    }
}

// Size 4'294'967'296 is 2^32, showing the size is written as a full 64-bit number. Keys come in a
// fixed order, and a missing version is written as null rather than left out.
TEST_F(PersonalModsTest, WritesItsKeysInOrderWithNullForNoVersion) {
    PersonalMod mod = listed("sodium.jar", "Sodium", "0.6.0", 4'294'967'296, false);
    mod.issues = {"Minecraft 1.20 requis"};
    EXPECT_EQ(dump_compact(to_json(mod)),
              R"({"file":"sodium.jar","name":"Sodium","version":"0.6.0","size":4294967296,)"
              R"("enabled":false,"issues":["Minecraft 1.20 requis"]})");
    EXPECT_EQ(dump_compact(to_json(listed("a.jar", "a", std::nullopt, 0))),
              R"({"file":"a.jar","name":"a","version":null,"size":0,"enabled":true,"issues":[]})");
}

// Neither call may create the folder: listing or removing in a missing folder returns empty and
// folder_ still does not exist afterwards.
TEST_F(PersonalModsTest, MissingFolderListsNothingAndRemovesNothing) {
    EXPECT_THAT(read_personal_mods_dir(folder_), ::testing::IsEmpty());
    EXPECT_THAT(remove_mods_already_in_modpack(folder_, {"sodium"}), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(folder_));

    // A path naming a plain file, not a folder, is treated like a missing folder.
    write_text(temp_.path() / "fichier", "pas un dossier");
    EXPECT_THAT(read_personal_mods_dir(temp_.path() / "fichier"), ::testing::IsEmpty());
    EXPECT_THAT(remove_mods_already_in_modpack(temp_.path() / "fichier", {"sodium"}),
                ::testing::IsEmpty());
}

// Rows are sorted by file name without case: .jar, Alpha, beta, Gamma, then the last jar.
// .disabled is cut from the file and sets enabled false. A mod without a name in its metadata is
// named after its file without the .jar suffix, whatever its case, except .jar, which keeps its
// whole name. The id is not used as a name.
TEST_F(PersonalModsTest, ListsJarsByNameWithoutCaseWithTheirMetadata) {
    const fs::path alpha =
        put_mod("Alpha.jar", R"({"id": "alpha", "name": "Alpha Mod", "version": "1.2.0"})");
    const fs::path beta = put_mod("beta.jar.disabled", R"({"id": "beta", "name": "Beta"})");
    const fs::path gamma = put_mod("Gamma.JAR", "");
    const fs::path sodium = put_mod("sodium-fabric-0.5.jar", R"({"id": "sodium"})");
    const fs::path hidden = put_mod(".jar", "");

    // Not listed: no jar once ".disabled" is cut, a case-changed suffix, a name that is no
    // UTF-8, a text file, a folder and a link.
    put_mod(".disabled", R"({"id": "x"})");
    // The .disabled suffix is matched only in lower case, so this file is left out rather than
    // listed as disabled.
    put_mod("delta.jar.DISABLED", R"({"id": "delta"})");
    put_mod("\xFF\xFE.jar", R"({"id": "invalid"})");
    write_text(folder_ / "notes.txt", "texte");
    // A folder whose name ends in .jar is skipped.
    fs::create_directories(folder_ / "dossier.jar");
    const fs::path outside = put_jar(temp_.path() / "ailleurs" / "lien.jar", R"({"id": "lien"})");
    // Links are left out, whether enabled or disabled, even though they point at a readable jar.
    fs::create_symlink(outside, folder_ / "lien.jar");
    fs::create_symlink(outside, folder_ / "lien2.jar.disabled");

    const std::vector<PersonalMod> expected = {
        listed(".jar", ".jar", std::nullopt, fs::file_size(hidden)),
        listed("Alpha.jar", "Alpha Mod", "1.2.0", fs::file_size(alpha)),
        listed("beta.jar", "Beta", std::nullopt, fs::file_size(beta), false),
        listed("Gamma.JAR", "Gamma", std::nullopt, fs::file_size(gamma)),
        listed("sodium-fabric-0.5.jar", "sodium-fabric-0.5", std::nullopt, fs::file_size(sodium)),
    };
    EXPECT_EQ(read_personal_mods_dir(folder_), expected);
}

// Both copies list under a.jar, and each row reads its own jar, as the different names show.
TEST_F(PersonalModsTest, EnabledAndDisabledCopiesOfOneJarListUnderOneFile) {
    put_mod("a.jar", R"({"name": "Actif"})");
    put_mod("a.jar.disabled", R"({"name": "Inactif"})");

    const std::vector<PersonalMod> mods = read_personal_mods_dir(folder_);

    ASSERT_EQ(mods.size(), 2U);
    for (const PersonalMod& mod : mods) {
        EXPECT_EQ(mod.file, "a.jar");
        EXPECT_EQ(mod.name, mod.enabled ? "Actif" : "Inactif");
    }
    // Only the flags must differ; which copy comes first is not fixed here.
    EXPECT_NE(mods[0].enabled, mods[1].enabled);
}

TEST_F(PersonalModsTest, RemovesEveryFileWhoseIdTheModpackCarries) {
    put_mod("sodium.jar", R"({"id": "sodium", "name": "Sodium"})");
    put_mod("sodium-0.5.jar.disabled", R"({"id": "sodium", "version": "0.5"})");
    put_mod("iris.zip", R"({"id": "iris", "name": "Iris"})");
    put_mod("majuscules.jar", R"({"id": "Sodium", "name": "Sodium majuscule"})");
    put_mod("lithium.jar", R"({"id": " lithium ", "name": "Lithium"})");
    put_mod("sans-metadonnees.jar", "");
    write_text(folder_ / "notes.txt", "sodium");
    fs::create_directories(folder_ / "dossier.jar");
    // A link is removed itself; what it points to stays.
    const fs::path outside =
        put_jar(temp_.path() / "ailleurs" / "cible.jar", R"({"id": "sodium", "name": "Cible"})");
    fs::create_symlink(outside, folder_ / "lien.jar");

    // Every matching file goes, whether it is enabled, a .disabled copy or even a .zip.
    // Surrounding spaces around an id are ignored, so " lithium " matches. Case counts, so the
    // upper-case id stays. Files without metadata, text files and folders stay too.
    const std::vector<std::string> removed =
        remove_mods_already_in_modpack(folder_, {"iris", "sodium", "lithium"});

    // One text per removed file (five files here), in byte order, so capitals come first.
    EXPECT_EQ(removed, (std::vector<std::string>{"Cible", "Iris", "Lithium", "Sodium", "sodium"}));
    EXPECT_EQ(remaining(), (std::vector<std::string>{"dossier.jar", "majuscules.jar", "notes.txt",
                                                     "sans-metadonnees.jar"}));
    // Only the link itself was removed; its target outside folder_ survives.
    EXPECT_TRUE(fs::exists(outside));
}

} // namespace
} // namespace qv::game
