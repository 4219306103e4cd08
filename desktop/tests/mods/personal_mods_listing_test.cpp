/*
 * Builds throwaway mod folders of jars, each holding a given metadata text or none, then runs
 * check_personal_mods against a modpack of a chosen game version and mod ids. It compares each
 * result's file name, enabled flag and issue texts with a table of cases. put writes one jar and
 * modpack_of builds the modpack. checked reduces each PersonalMod to a Listed row, so EXPECT_EQ
 * can compare whole lists in the order check_personal_mods returns them. A second test shows that
 * with no modpack, or with an unreadable jar, no row gets issues.
 */
#include "install/modpack.hpp"
#include "mods/personal_mods.hpp"
#include "mods/personal_mods_listing.hpp"
#include "support/jar_builder.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_jar;
using testing_support::write_text;

// A file of the folder; a jar holding `meta` as its fabric.mod.json, none when it is empty.
struct ModOnDisk {
    // Name inside the folder, suffix included; a trailing .disabled gives a disabled row listed
    // under the name without it, as the cases show.
    std::string file;
    std::string meta;
};

// One row as compared: enabled defaults to true and issues to empty, so a case can write just
// {"a.jar"} for an enabled row without problems; the defaulted == compares all three fields.
struct Listed {
    std::string file;
    bool enabled = true;
    std::vector<std::string> issues{};

    bool operator==(const Listed&) const = default;
};

// Found by gtest through argument-dependent lookup to print Listed values in failure messages; a
// disabled row gets " (off)" and each issue is quoted.
void PrintTo(const Listed& listed, std::ostream* out) {
    *out << listed.file << (listed.enabled ? "" : " (off)") << " [";
    for (const std::string& text : listed.issues) {
        *out << '"' << text << "\" ";
    }
    *out << ']';
}

// One table row: what labels failures through SCOPED_TRACE, minecraft and modpack_ids make the
// modpack, files are written before the check, and expected lists rows in the order
// check_personal_mods yields them.
struct Case {
    std::string what;
    std::string minecraft;
    std::vector<std::string> modpack_ids;
    std::vector<ModOnDisk> files;
    std::vector<Listed> expected;
};

// Only the version and the ids matter to these checks, so each ModFile carries just its id and
// every other field keeps its default.
Modpack modpack_of(const std::string& minecraft, const std::vector<std::string>& ids) {
    Modpack modpack;
    modpack.minecraft_version = minecraft;
    for (const std::string& id : ids) {
        ModFile mod;
        mod.id = id;
        modpack.mods.push_back(mod);
    }
    return modpack;
}

std::vector<Listed> checked(const fs::path& folder, const std::optional<Modpack>& modpack) {
    std::vector<Listed> listed;
    // Drops the other PersonalMod fields, such as name and size, so the cases state only what the
    // compatibility check decides.
    for (const PersonalMod& mod : check_personal_mods(folder, modpack)) {
        listed.push_back({mod.file, mod.enabled, mod.issues});
    }
    return listed;
}

void put(const fs::path& folder, const ModOnDisk& mod) {
    // An empty meta writes a jar with one class entry and no metadata file, which the cases read
    // as a mod with nothing to check.
    if (mod.meta.empty()) {
        write_jar(folder / mod.file, {{"net/Mod.class", "\xCA\xFE\xBA\xBE"}});
    } else {
        write_jar(folder / mod.file, {{"fabric.mod.json", mod.meta}});
    }
}

// Its game dependency is a list of two alternatives; against 1.20.1 neither holds, giving
// version_problem_1_19, which joins them with "ou".
const std::string old_mod = R"({"id": "ancien", "depends": {"minecraft": ["1.19.4", "1.19.x"]}})";

// Metadata with id m and one game-version predicate as a JSON string; the predicate is pasted
// between quotes as is, so it must hold no quote itself.
std::string with_minecraft(const std::string& predicate) {
    return R"({"id": "m", "depends": {"minecraft": ")" + predicate + R"("}})";
}

// depends must be a raw JSON object and provides a raw JSON array; both are pasted unquoted, and
// provides defaults to an empty array.
std::string with_depends(const std::string& id, const std::string& depends,
                         const std::string& provides = "[]") {
    return R"({"id": ")" + id + R"(", "depends": )" + depends + R"(, "provides": )" + provides +
           "}";
}

const std::string version_problem_1_19 =
    "Prévu pour Minecraft 1.19.4 ou 1.19.x, le modpack est en 1.20.1.";

TEST(PersonalModsCompatibility, IssuesAgainstTheModpack) {
    // The cases fix several rules. A row lists the version problem first, then one line naming
    // every missing id sorted by bytes, so Zulu comes before alpha. Ids are compared with case, so
    // Sodium is missing though sodium is in the modpack. The modpack's ids, enabled mods' ids and
    // provides, and the loader, its API modules, java and the game count as present, but
    // fabric-loom does not. Predicates that cannot be decided, and a modpack version that cannot
    // be read, raise no version issue. Rows are sorted by file name with .disabled cut, so enabled
    // and disabled copies give two rows.
    const std::vector<Case> cases = {
        {"predicates met on 1.20.1, and two alternatives joined with \"ou\"",
         "1.20.1",
         {},
         {{"a.jar", with_minecraft(">=1.20 <1.21")},
          {"b.jar", with_minecraft("1.20.x")},
          {"c.jar", with_minecraft("~1.20")},
          {"d.jar", with_minecraft("*")},
          {"e.jar", with_minecraft("^1.19")},
          {"f.jar", old_mod},
          {"g.jar", with_minecraft("~1.19")}},
         {{"a.jar"},
          {"b.jar"},
          {"c.jar"},
          {"d.jar"},
          {"e.jar"},
          {"f.jar", true, {version_problem_1_19}},
          {"g.jar", true, {"Prévu pour Minecraft ~1.19, le modpack est en 1.20.1."}}}},
        {"the modpack's version is read without its pre-release, and shown as it is",
         "1.20.1-rc1",
         {},
         {{"a.jar", with_minecraft("1.20.1")}, {"b.jar", with_minecraft("1.20.2")}},
         {{"a.jar"},
          {"b.jar", true, {"Prévu pour Minecraft 1.20.2, le modpack est en 1.20.1-rc1."}}}},
        {"1.20 against a modpack on 1.20 or on 1.20.1",
         "1.20",
         {},
         {{"a.jar", with_minecraft("1.20")}, {"b.jar", with_minecraft("1.20.1")}},
         {{"a.jar"}, {"b.jar", true, {"Prévu pour Minecraft 1.20.1, le modpack est en 1.20."}}}},
        {"undecided predicates are no problem",
         "1.20.1",
         {},
         {{"a.jar", with_minecraft(">= 1.21")},
          {"b.jar", with_minecraft("1.19 ||")},
          {"c.jar", with_minecraft("abc")}},
         {{"a.jar"}, {"b.jar"}, {"c.jar"}}},
        {"an unreadable modpack version: dependency issues only",
         "snapshot",
         {},
         {{"a.jar", with_depends("a", R"({"minecraft": "1.19", "iris": "*"})")}},
         {{"a.jar", true, {"Nécessite iris, absent du modpack et de vos mods."}}}},
        {"Fabric and its API's modules are always there; the modpack's mods are known",
         "1.20.1",
         {"sodium"},
         {{"a.jar", with_depends("a", R"({"fabric-api": "*", "fabric": "*",
             "fabric-rendering-v1": "*", "fabric-key-binding-api-v1": "*",
             "cloth-config": "*", "sodium": "*", "fabricloader": ">=0.15",
             "java": ">=17", "minecraft": "1.20.x"})")},
          {"b.jar", with_depends("b", R"({"fabric-loom": "*", "Sodium": "*"})")}},
         {{"a.jar", true, {"Nécessite cloth-config, absent du modpack et de vos mods."}},
          {"b.jar", true, {"Nécessite Sodium, fabric-loom, absent du modpack et de vos mods."}}}},
        {"missing ids in byte order, after the version problem",
         "1.20.1",
         {},
         {{"a.jar", with_depends("a", R"({"minecraft": "1.19", "zeta": "*", "alpha": "*",
             "Zulu": "*"})")}},
         {{"a.jar",
           true,
           {"Prévu pour Minecraft 1.19, le modpack est en 1.20.1.",
            "Nécessite Zulu, alpha, zeta, absent du modpack et de vos mods."}}}},
        {"ids and provides of enabled mods count, those of disabled mods do not",
         "1.20.1",
         {},
         {{"needs.jar", with_depends("needs", R"({"cloth": "*", "cloth-config2": "*",
             "lib": "*", "gone": "*", "gone-too": "*"})")},
          {"cloth.jar", with_depends("cloth", "{}", R"(["cloth-config2"])")},
          {"lib.jar", with_depends("lib", "{}")},
          {"gone.jar.disabled", with_depends("gone", "{}", R"(["gone-too"])")}},
         {{"cloth.jar"},
          {"gone.jar", false, {}},
          {"lib.jar"},
          {"needs.jar", true, {"Nécessite gone, gone-too, absent du modpack et de vos mods."}}}},
        {"a disabled mod never has issues",
         "1.20.1",
         {},
         {{"a.jar.disabled", with_depends("a", R"({"minecraft": "1.19", "iris": "*"})")}},
         {{"a.jar", false, {}}}},
        {"no metadata, no problem; kept both ways, both rows",
         "1.20.1",
         {},
         {{"plain.jar", ""}, {"twice.jar", old_mod}, {"twice.jar.disabled", old_mod}},
         {{"plain.jar"}, {"twice.jar", true, {version_problem_1_19}}, {"twice.jar", false, {}}}},
    };
    // Each case gets its own TempFolder, so files of one case never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        for (const ModOnDisk& mod : c.files) {
            put(temp.path(), mod);
        }
        // The modpack is always present in these cases; the no-modpack path is the next test.
        EXPECT_EQ(checked(temp.path(), modpack_of(c.minecraft, c.modpack_ids)), c.expected);
    }
}

TEST(PersonalModsCompatibility, WithoutAModpackNoModHasIssues) {
    const TempFolder temp;
    put(temp.path(), {"f.jar", old_mod});
    put(temp.path(), {"g.jar", with_depends("g", R"({"iris": "*"})")});
    // Plain text under a .jar name is not a zip archive, yet it still comes back as a row, with no
    // issues.
    write_text(temp.path() / "broken.jar", "not a zip");
    const std::vector<Listed> expected = {{"broken.jar"}, {"f.jar"}, {"g.jar"}};
    // With std::nullopt, even f.jar's game-version mismatch and g.jar's missing dependency give no
    // issues.
    EXPECT_EQ(checked(temp.path(), std::nullopt), expected);
    // The unreadable jar has no problem against a modpack either.
    EXPECT_EQ(checked(temp.path(), modpack_of("1.20.1", {}))[0], expected[0]);
}

} // namespace
} // namespace qv::game
