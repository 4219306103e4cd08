/*
 * Exercises the personal-mods commands end to end: each test lays out jar files, either in a
 * source folder or directly in the personal mods folder under the data directory. It then issues a
 * command by name with JSON arguments and checks the answer, the folder content, the console and
 * launcher log lines, the settings and the API requests. The PersonalModsCommands fixture makes
 * the caller a signed-in staff member with the sample modpack published. Its helpers write source
 * files into separate numbered subfolders, so equal file names never collide.
 * PersonalModsChangeTable adds a runner that rebuilds the folder before every case of the rename
 * and remove commands.
 */
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "mods/personal_mods.hpp"
#include "mods/personal_mods_changes.hpp"
#include "support/community_api_fixture.hpp"
#include "support/file_size_limit.hpp"
#include "support/folder_content.hpp"
#include "support/jar_builder.hpp"
#include "support/log_texts.hpp"
#include "support/modpack_samples.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::CommandAnswer;
using testing_support::content_of;
using testing_support::FileSizeLimit;
using testing_support::FolderContent;
using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_jar;
using testing_support::write_text;

// Expected rejection for every command reached without the staff rank, whatever its arguments.
const json not_staff = {{"kind", "operation_failed"},
                        {"message", "Les mods personnels sont réservés au staff."}};
// Expected answer when a rename or removal inside the folder fails; the change table, the crash
// command and folder opening all compare against it.
const json change_failed = {{"kind", "operation_failed"},
                            {"message", "Impossible de modifier les mods personnels."}};

// Builds fabric.mod.json text whose Minecraft dependency, 1.20.x, never matches the sample
// modpack's 1.21.1, so a signed-in listing of an enabled mod made from it carries the version
// issue. An empty name leaves the "name" key out; the removal test shows such a mod then reported
// by its id.
std::string fabric_meta(const std::string& id, const std::string& name = {}) {
    json meta = {{"id", id}, {"depends", {{"minecraft", "1.20.x"}}}};
    if (!name.empty()) {
        meta["name"] = name;
    }
    return meta.dump();
}

// The staff member's world: settings with the staff rank, the community API serving the sample
// modpack (Minecraft 1.21.1, its one mod with the Fabric id "sodium"), a signed-in session.
class PersonalModsCommands : public testing_support::CommunityApiTest {
  protected:
    // The base SetUp may skip the test, and then nothing else must run. The log is reset so
    // launcher_texts only sees entries from this test, and the later sign-in is what makes
    // commands fetch /modpack?channel=beta.
    void SetUp() override {
        CommunityApiTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        reset_launcher_log_for_tests();
        set_staff(true);
        api_.publish_modpack(testing_support::sample_manifest(), true);
        sign_in("jeton-du-staff");
    }

    // Rewrites the settings file with the flag flipped; a failed ASSERT here only returns from
    // this helper, so the calling test goes on.
    void set_staff(bool staff) {
        Settings settings = load_settings(shell_);
        settings.staff_rank = staff;
        ASSERT_TRUE(write_settings(shell_, settings));
    }

    // Drops the session under its mutex so the next commands run signed out; listings then carry
    // no modpack issues and make no request.
    void sign_out() {
        std::lock_guard lock(session_->mutex);
        session_->session.reset();
    }

    fs::path game() const { return data_.path() / "game"; }
    fs::path folder() const { return personal_mods_dir(game()); }

    // A file outside the folder, as the page would name it.
    fs::path source(const std::string& name, const std::string& bytes) {
        // The numbered subfolder keeps two sources with the same file name apart, as the replace
        // test needs for its two deux-fois.jar copies.
        fs::path path = sources_.path() / std::to_string(source_count_++) / name;
        write_text(path, bytes);
        return path;
    }
    // The jar holds only fabric.mod.json, which is all the listing and modpack checks read in
    // these tests.
    fs::path source_jar(const std::string& name, const std::string& meta) {
        fs::path path = sources_.path() / std::to_string(source_count_++) / name;
        write_jar(path, {{"fabric.mod.json", meta}});
        return path;
    }

    // Paths are sent in the given order; the errors in the answer follow that order for the paths
    // that fail.
    CommandAnswer add(const std::vector<fs::path>& paths) {
        json list = json::array();
        for (const fs::path& path : paths) {
            list.push_back(path.string());
        }
        return call("add_personal_mods", {{"paths", list}});
    }

    // The file names of a listing, with " (off)" after a disabled one.
    static std::vector<std::string> listed(const json& mods) {
        std::vector<std::string> names;
        for (const json& mod : mods) {
            names.push_back(mod["file"].get<std::string>() +
                            (mod["enabled"].get<bool>() ? "" : " (off)"));
        }
        return names;
    }

    // Sources live in their own temporary folder, outside the data folder, so a copied file can
    // never be its own source.
    TempFolder sources_;
    int source_count_ = 0;
};

// Without the staff rank, every command answers the same rejection and logs one line, and nothing
// on disk, in the shell, in the settings or on the API is touched.
TEST_F(PersonalModsCommands, AStaffMemberOnlyEverReachesTheFolder) {
    set_staff(false);
    const fs::path jar = source_jar("a.jar", fabric_meta("a"));
    // A dialog answer is scripted, so the empty dialogs() list at the end shows that
    // pick_personal_mods never opened the dialog, not that it had nothing to return.
    shell_.script_dialog(std::optional<std::vector<fs::path>>(std::vector{jar}));
    // The crash command appears twice because its empty-list form would otherwise turn personal
    // mods off altogether; the settings check below shows it did not.
    const std::vector<std::pair<std::string, json>> calls = {
        {"list_personal_mods", json::object()},
        {"add_personal_mods", {{"paths", {jar.string()}}}},
        {"pick_personal_mods", json::object()},
        {"set_personal_mod_enabled", {{"file", "a.jar"}, {"enabled", false}}},
        {"remove_personal_mod", {{"file", "a.jar"}}},
        {"open_personal_mods_folder", json::object()},
        {"check_personal_mod_updates", json::object()},
        {"update_personal_mods", {{"files", {"a.jar"}}}},
        {"disable_personal_mods_after_crash", {{"files", json::array()}}},
        {"disable_personal_mods_after_crash", {{"files", {"a.jar"}}}},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        // Reset per command so each one is checked for exactly its own single log line.
        reset_launcher_log_for_tests();
        const auto [answer, console] = call_capturing(name, args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, not_staff);
        EXPECT_EQ(console, "[jeu] mods personnels : grade staff absent\n");
        EXPECT_THAT(launcher_texts(), ElementsAre("Erreur : mods personnels : grade staff absent"));
    }
    EXPECT_FALSE(fs::exists(game()));
    EXPECT_THAT(shell_.dialogs(), IsEmpty());
    EXPECT_THAT(shell_.opened(), IsEmpty());
    EXPECT_TRUE(load_settings(shell_).personal_mods_enabled);
    EXPECT_THAT(api_.requests(), IsEmpty());
}

TEST_F(PersonalModsCommands, ListsWithIssuesAgainstTheModpackAndWithoutThemSignedOut) {
    // ancien needs sodium, which the modpack carries, and iris, which nothing provides, so only
    // two issues are expected: the version mismatch and the missing iris.
    write_jar(folder() / "ancien.jar",
              {{"fabric.mod.json", R"({"id": "ancien", "name": "Ancien", "version": "2.0",
                  "depends": {"minecraft": "1.20.x", "sodium": "*", "iris": "*"}})"}});
    // A disabled copy is listed under its name without ".disabled" and with enabled false.
    write_jar(folder() / "eteint.jar.disabled", {{"fabric.mod.json", fabric_meta("eteint")}});

    const CommandAnswer signed_in = call("list_personal_mods");
    ASSERT_TRUE(signed_in.resolved) << signed_in.value;
    ASSERT_EQ(signed_in.value.size(), 2U);
    EXPECT_EQ(signed_in.value[0], json({{"file", "ancien.jar"},
                                        {"name", "Ancien"},
                                        {"version", "2.0"},
                                        {"size", fs::file_size(folder() / "ancien.jar")},
                                        {"enabled", true},
                                        {"issues",
                                         {"Prévu pour Minecraft 1.20.x, le modpack est en 1.21.1.",
                                          "Nécessite iris, absent du modpack et de vos mods."}}}));
    // eteint also targets 1.20.x yet gets no issues, so disabled mods are not checked against the
    // modpack.
    EXPECT_EQ(signed_in.value[1]["issues"], json::array());
    // The whole listing costs a single modpack request.
    EXPECT_EQ(targets(), std::vector<std::string>{"/modpack?channel=beta"});

    sign_out();
    const CommandAnswer signed_out = call("list_personal_mods");
    ASSERT_TRUE(signed_out.resolved) << signed_out.value;
    EXPECT_EQ(listed(signed_out.value),
              (std::vector<std::string>{"ancien.jar", "eteint.jar (off)"}));
    EXPECT_EQ(signed_out.value[0]["issues"], json::array());
    // Signed out, there are no issues and no new request; the count stays at the one made before.
    EXPECT_EQ(targets().size(), 1U);
}

TEST_F(PersonalModsCommands, AddsEachFileItCanAndSaysWhyForTheOthers) {
    const fs::path alpha = source_jar("alpha.jar", fabric_meta("alpha", "Alpha"));
    const fs::path zip = source("pack.zip", "PK");
    // A directory with a jar name is reported as not found rather than as a wrong extension.
    const fs::path folder_jar = sources_.path() / "dossier.jar";
    fs::create_directories(folder_jar);
    const fs::path link = sources_.path() / "lien.jar";
    // A symbolic link to alpha, to show it is copied as the bytes of its target.
    fs::create_symlink(alpha, link);
    const fs::path beta = source_jar("Beta.JAR", fabric_meta("beta"));
    // The byte 0xFF is not valid UTF-8; the copy is stored and listed under a name with the
    // replacement character instead.
    const fs::path not_utf8 = source("\xFF.jar", "octets");

    // "sous/.." has the file name ".." and "/" an empty one, so both fail the .jar check, the
    // latter giving the message that starts with " : ". Beta.JAR passes, so the extension is
    // compared without regard to case.
    const CommandAnswer answer = add({zip, alpha, sources_.path() / "absent.jar", folder_jar,
                                      sources_.path() / "sous" / "..", fs::path("/"), link, beta,
                                      not_utf8, source("sans-extension", "x")});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value["errors"],
              json({"pack.zip : ce n'est pas un fichier .jar.", "absent.jar : fichier introuvable.",
                    "dossier.jar : fichier introuvable.", ".. : ce n'est pas un fichier .jar.",
                    " : ce n'est pas un fichier .jar.",
                    "sans-extension : ce n'est pas un fichier .jar."}));
    // None of these ids is in the modpack, so nothing is removed.
    EXPECT_EQ(answer.value["removed"], json::array());
    // Beta.JAR comes after alpha.jar, although 'B' sorts before 'a' byte-wise, so the listing
    // order ignores case.
    EXPECT_EQ(listed(answer.value["mods"]),
              (std::vector<std::string>{"alpha.jar", "Beta.JAR", "lien.jar", "\uFFFD.jar"}));
    EXPECT_EQ(answer.value["mods"][0]["issues"],
              json({"Prévu pour Minecraft 1.20.x, le modpack est en 1.21.1."}));
    // Keys in their order.
    EXPECT_EQ(answer.value.begin().key(), "mods");
    EXPECT_EQ(std::next(answer.value.begin()).key(), "errors");

    const FolderContent content = content_of(folder());
    // Four files: alpha.jar, lien.jar, Beta.JAR and the renamed one; nothing was written for the
    // paths that failed.
    EXPECT_EQ(content.size(), 4U);
    EXPECT_EQ(content.at("alpha.jar"), read_text(alpha));
    // A link given by the page is the file to copy: its target's bytes, as a plain file.
    EXPECT_EQ(content.at("lien.jar"), read_text(alpha));
    EXPECT_EQ(content.at("Beta.JAR"), read_text(beta));
    EXPECT_EQ(content.at("\uFFFD.jar"), "octets");
}

TEST_F(PersonalModsCommands, TakesAJarOf512MiBAndRefusesOneByteMore) {
    // resize_file extends the file with zeros, so the test reaches 512 MiB without writing that
    // much data.
    const auto sparse = [&](const std::string& name, std::uintmax_t size) {
        fs::path path = sources_.path() / name;
        { std::ofstream(path, std::ios::binary) << "PK"; }
        fs::resize_file(path, size);
        return path;
    };
    // The limit is inclusive: exactly largest_personal_mod bytes is accepted, and one byte more is
    // refused with the 512 Mo message.
    const fs::path exact = sparse("limite.jar", largest_personal_mod);
    const fs::path over = sparse("trop.jar", largest_personal_mod + 1);

    const CommandAnswer answer = add({exact, over});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value["errors"],
              json({"trop.jar : fichier trop volumineux (512 Mo maximum)."}));
    EXPECT_EQ(listed(answer.value["mods"]), std::vector<std::string>{"limite.jar"});
    EXPECT_EQ(fs::file_size(folder() / "limite.jar"), largest_personal_mod);
    EXPECT_EQ(answer.value["mods"][0]["size"], largest_personal_mod);
}

TEST_F(PersonalModsCommands, ReplacesByNameAndKeepsADisabledCopyDisabled) {
    // An existing disabled copy; adding eteint.jar must replace its bytes and keep the .disabled
    // name.
    write_text(folder() / "eteint.jar.disabled", "ancienne version");
    // A file that is not a jar is left in place and stays out of the listing, but content_of
    // counts it.
    write_text(folder() / "ailleurs.txt", "");
    const fs::path outside = sources_.path() / "cible-du-lien";
    write_text(outside, "hors du dossier");
    // A link inside the folder pointing outside it, to show that adding a file with its name
    // replaces the link instead of writing through to its target.
    fs::create_symlink(outside, folder() / "lien.jar");

    // first and second share a file name, and the later one wins; autre.jar shares their mod id
    // and is kept beside them, so replacement goes by file name, not by id.
    const fs::path first = source_jar("deux-fois.jar", fabric_meta("commun", "Premier"));
    const fs::path second = source_jar("deux-fois.jar", fabric_meta("commun", "Second"));
    const fs::path same_id = source_jar("autre.jar", fabric_meta("commun"));
    const fs::path disabled = source_jar("eteint.jar", fabric_meta("eteint"));
    const fs::path over_link = source_jar("lien.jar", fabric_meta("lien"));

    const CommandAnswer answer = add({first, second, same_id, disabled, over_link});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value["errors"], json::array());
    EXPECT_EQ(
        listed(answer.value["mods"]),
        (std::vector<std::string>{"autre.jar", "deux-fois.jar", "eteint.jar (off)", "lien.jar"}));
    EXPECT_EQ(answer.value["mods"][1]["name"], "Second");

    const FolderContent content = content_of(folder());
    EXPECT_EQ(content.at("deux-fois.jar"), read_text(second));
    EXPECT_EQ(content.at("eteint.jar.disabled"), read_text(disabled));
    EXPECT_FALSE(content.contains("eteint.jar"));
    // The link was replaced, never written through.
    EXPECT_EQ(content.at("lien.jar"), read_text(over_link));
    EXPECT_EQ(read_text(outside), "hors du dossier");
    // Five entries: autre.jar, deux-fois.jar, eteint.jar.disabled, lien.jar and ailleurs.txt.
    EXPECT_EQ(content.size(), 5U);
}

TEST_F(PersonalModsCommands, DeletesWhatTheModpackNowCarriesOnlyWhenItLoads) {
    // A disabled copy whose id, sodium, is the modpack's one mod; it goes too once the modpack
    // loads, so disabled copies are not spared.
    write_jar(folder() / "deja-la.jar.disabled", {{"fabric.mod.json", fabric_meta("sodium")}});
    const fs::path mine = source_jar("mon-sodium.jar", fabric_meta("sodium", "Sodium perso"));
    const fs::path other = source_jar("autre.jar", fabric_meta("autre"));

    // Signed out, the modpack cannot be read, so nothing is removed and the sodium copies stay.
    sign_out();
    const CommandAnswer offline = add({mine, other});
    ASSERT_TRUE(offline.resolved) << offline.value;
    EXPECT_EQ(offline.value["removed"], json::array());
    EXPECT_EQ(listed(offline.value["mods"]),
              (std::vector<std::string>{"autre.jar", "deja-la.jar (off)", "mon-sodium.jar"}));
    EXPECT_EQ(offline.value["mods"][0]["issues"], json::array());

    sign_in("jeton-du-staff");
    const CommandAnswer online = add({mine});
    ASSERT_TRUE(online.resolved) << online.value;
    // Both sodium copies are removed, one reported by its name and the unnamed one by its id.
    EXPECT_EQ(online.value["removed"], json({"Sodium perso", "sodium"}));
    EXPECT_EQ(listed(online.value["mods"]), std::vector<std::string>{"autre.jar"});
    EXPECT_EQ(online.value["mods"][0]["issues"],
              json({"Prévu pour Minecraft 1.20.x, le modpack est en 1.21.1."}));
    // One modpack request serves the removal and the checks.
    EXPECT_EQ(targets(), std::vector<std::string>{"/modpack?channel=beta"});
}

TEST_F(PersonalModsCommands, ACopyThatFailsMidwayLeavesNothingBehind) {
    // Three MiB of bytes from a fixed seed, so every run copies the same data.
    std::string large(3 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    std::ranges::generate(large, [&] { return static_cast<char>(random()); });
    const fs::path big = source("gros.jar", large);
    const fs::path big_disabled = source("gros-eteint.jar", large);
    write_text(folder() / "gros.jar", "la version d'avant");
    write_text(folder() / "gros-eteint.jar.disabled", "éteint d'avant");
    const FolderContent before = content_of(folder());

    // The size limit lives only inside this lambda, so it is lifted before the assertions read the
    // folder.
    const CommandAnswer answer = [&] {
        const FileSizeLimit limit;
        return add({big, big_disabled});
    }();
    ASSERT_TRUE(answer.resolved) << answer.value;
    // Built from the same system error message the command puts after each file name.
    const std::string too_large = std::make_error_code(std::errc::file_too_large).message();
    EXPECT_EQ(answer.value["errors"],
              json({"gros.jar : " + too_large, "gros-eteint.jar : " + too_large}));
    // Both copies fail midway, yet the earlier gros.jar and gros-eteint.jar.disabled keep their
    // old bytes and no partial file is left.
    EXPECT_EQ(content_of(folder()), before);
}

// Each case starts from its own folder content and ends with the content it expects.
struct ChangeCase {
    std::string what;
    // File name to bytes; "/" stands for a directory and "-> target" for a symbolic link, as run
    // builds them.
    FolderContent before;
    std::string file;
    bool enabled = false; // for set_personal_mod_enabled
    // When true, the command must answer change_failed and log one line starting with the file
    // name.
    bool fails = false;
    // Expected folder content; run adds the "sous" directory itself.
    FolderContent after;
};

class PersonalModsChangeTable : public PersonalModsCommands {
  protected:
    // Each case starts from an empty game directory. Decoy a.jar files are planted in a subfolder
    // and beside the folder, so a name with a separator or ".." that reached either one would
    // show. The log is reset so a failing case leaves exactly one launcher text.
    void run(const std::string& command, const std::vector<ChangeCase>& cases) {
        for (const ChangeCase& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(game());
            fs::create_directories(folder());
            for (const auto& [name, bytes] : c.before) {
                if (bytes == "/") {
                    // The "dedans" child makes the directory non-empty.
                    fs::create_directories(folder() / name / "dedans");
                } else if (bytes.starts_with("-> ")) {
                    // The link target is the text after the "-> " marker.
                    fs::create_symlink(bytes.substr(3), folder() / name);
                } else {
                    write_text(folder() / name, bytes);
                }
            }
            write_text(folder() / "sous" / "a.jar", "dans un sous-dossier");
            write_text(game() / "instance" / "a.jar", "à côté du dossier");
            reset_launcher_log_for_tests();

            json args = {{"file", c.file}};
            if (command == "set_personal_mod_enabled") {
                args["enabled"] = c.enabled;
            }
            const auto [answer, console] = call_capturing(command, args);
            FolderContent after = c.after;
            // content_of shows a subfolder as "/" without its content, as the crash test's "sous"
            // entry also shows.
            after["sous"] = "/";
            EXPECT_EQ(content_of(folder()), after);
            EXPECT_EQ(read_text(folder() / "sous" / "a.jar"), "dans un sous-dossier");
            EXPECT_EQ(read_text(game() / "instance" / "a.jar"), "à côté du dossier");
            if (c.fails) {
                EXPECT_FALSE(answer.resolved);
                EXPECT_EQ(answer.value, change_failed);
                EXPECT_THAT(console, ::testing::StartsWith("[jeu] mods personnels : " + c.file));
                EXPECT_EQ(launcher_texts().size(), 1U);
            } else {
                ASSERT_TRUE(answer.resolved) << answer.value;
                // The answer is the listing of the folder as it is now.
                EXPECT_EQ(answer.value, call("list_personal_mods").value);
            }
        }
    }
};

TEST_F(PersonalModsChangeTable, SwitchesAModOnAndOff) {
    // Missing files, names with a slash, a backslash or "..", names that are not jars, and links
    // all succeed without changing anything. A rename fails only when its target name is already
    // taken, by the other copy or by a link.
    run("set_personal_mod_enabled",
        {
            {"off", {{"a.jar", "A"}}, "a.jar", false, false, {{"a.jar.disabled", "A"}}},
            {"on", {{"a.jar.disabled", "A"}}, "a.jar", true, false, {{"a.jar", "A"}}},
            {"already on", {{"a.jar", "A"}}, "a.jar", true, false, {{"a.jar", "A"}}},
            {"already off",
             {{"a.jar.disabled", "A"}},
             "a.jar",
             false,
             false,
             {{"a.jar.disabled", "A"}}},
            {"missing", {}, "a.jar", false, false, {}},
            {"a link is not a mod: left alone",
             {{"a.jar", "-> /etc/hostname"}},
             "a.jar",
             false,
             false,
             {{"a.jar", "-> /etc/hostname"}}},
            // Kept both ways: neither copy may replace the other.
            {"both, switched on",
             {{"a.jar", "actif"}, {"a.jar.disabled", "éteint"}},
             "a.jar",
             true,
             true,
             {{"a.jar", "actif"}, {"a.jar.disabled", "éteint"}}},
            {"both, switched off",
             {{"a.jar", "actif"}, {"a.jar.disabled", "éteint"}},
             "a.jar",
             false,
             true,
             {{"a.jar", "actif"}, {"a.jar.disabled", "éteint"}}},
            {"a link in the way",
             {{"b.jar", "-> /etc/hostname"}, {"b.jar.disabled", "éteint"}},
             "b.jar",
             true,
             true,
             {{"b.jar", "-> /etc/hostname"}, {"b.jar.disabled", "éteint"}}},
            {"a name with a slash", {{"a.jar", "A"}}, "sous/a.jar", false, false, {{"a.jar", "A"}}},
            {"a name with a backslash",
             {{"a.jar", "A"}},
             "sous\\a.jar",
             false,
             false,
             {{"a.jar", "A"}}},
            {"a name that climbs", {{"a.jar", "A"}}, "../a.jar", false, false, {{"a.jar", "A"}}},
            {"not a jar name", {{"a.zip", "Z"}}, "a.zip", false, false, {{"a.zip", "Z"}}},
        });
}

TEST_F(PersonalModsChangeTable, RemovesAModEitherWay) {
    // Removal deletes the enabled copy, the disabled one or both, and a link but not its target. A
    // directory in the enabled copy's place fails the command before the disabled copy is tried,
    // and unusable names change nothing.
    run("remove_personal_mod",
        {
            {"on", {{"a.jar", "A"}, {"b.jar", "B"}}, "a.jar", false, false, {{"b.jar", "B"}}},
            {"off", {{"a.jar.disabled", "A"}}, "a.jar", false, false, {}},
            {"both", {{"a.jar", "A"}, {"a.jar.disabled", "A2"}}, "a.jar", false, false, {}},
            {"missing", {}, "a.jar", false, false, {}},
            {"a link goes, not its target",
             {{"a.jar", "-> /etc/hostname"}},
             "a.jar",
             false,
             false,
             {}},
            {"a folder in its place: the disabled copy is not tried",
             {{"a.jar", "/"}, {"a.jar.disabled", "A"}},
             "a.jar",
             false,
             true,
             {{"a.jar", "/"}, {"a.jar.disabled", "A"}}},
            {"a name with a slash", {{"a.jar", "A"}}, "sous/a.jar", false, false, {{"a.jar", "A"}}},
            {"a name with a backslash",
             {{"a.jar", "A"}},
             "sous\\a.jar",
             false,
             false,
             {{"a.jar", "A"}}},
            {"a name that climbs", {{"a.jar", "A"}}, "../a.jar", false, false, {{"a.jar", "A"}}},
        });
}

// With both copies present, switching off fails with the file_exists message, and the folder keeps
// both.
TEST_F(PersonalModsCommands, KeptBothWaysTheListingShowsBothAndTheLogSaysWhy) {
    write_jar(folder() / "a.jar", {{"fabric.mod.json", fabric_meta("a")}});
    write_jar(folder() / "a.jar.disabled", {{"fabric.mod.json", fabric_meta("a")}});
    const auto [answer, console] =
        call_capturing("set_personal_mod_enabled", {{"file", "a.jar"}, {"enabled", false}});
    EXPECT_EQ(answer.value, change_failed);
    const std::string cause =
        "mods personnels : a.jar : " + std::make_error_code(std::errc::file_exists).message();
    EXPECT_EQ(console, "[jeu] " + cause + "\n");
    EXPECT_THAT(launcher_texts(), ElementsAre("Erreur : " + cause));
    // Both copies are listed under the same name, the enabled one first.
    EXPECT_EQ(listed(call("list_personal_mods").value),
              (std::vector<std::string>{"a.jar", "a.jar (off)"}));
}

// Each named file is switched off. b.jar, already off, is no error, and sous/d.jar is ignored and
// stays in its subfolder. The answer is null and the personal-mods setting stays on.
TEST_F(PersonalModsCommands, AfterACrashSwitchesTheSuspectsOff) {
    write_text(folder() / "a.jar", "A");
    write_text(folder() / "b.jar.disabled", "B");
    write_text(folder() / "c.jar", "C");
    write_text(folder() / "sous" / "d.jar", "D");
    const CommandAnswer answer = call("disable_personal_mods_after_crash",
                                      {{"files", {"a.jar", "b.jar", "sous/d.jar", "c.jar"}}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(content_of(folder()), (FolderContent{{"a.jar.disabled", "A"},
                                                   {"b.jar.disabled", "B"},
                                                   {"c.jar.disabled", "C"},
                                                   {"sous", "/"}}));
    EXPECT_TRUE(load_settings(shell_).personal_mods_enabled);

    // The first rename that fails ends the command; the names after it stay as they are.
    write_text(folder() / "e.jar", "E");
    // both.jar has both copies, so its rename fails: e.jar, named before it, is already switched
    // off, and z.jar, named after it, stays on.
    write_text(folder() / "both.jar", "actif");
    write_text(folder() / "both.jar.disabled", "éteint");
    write_text(folder() / "z.jar", "Z");
    const CommandAnswer stopped =
        call("disable_personal_mods_after_crash", {{"files", {"e.jar", "both.jar", "z.jar"}}});
    EXPECT_EQ(stopped.value, change_failed);
    const FolderContent content = content_of(folder());
    EXPECT_TRUE(content.contains("e.jar.disabled"));
    EXPECT_EQ(content.at("both.jar"), "actif");
    EXPECT_EQ(content.at("both.jar.disabled"), "éteint");
    EXPECT_TRUE(content.contains("z.jar"));
}

// An empty suspect list turns the personal-mods setting off but keeps the staff rank, and leaves
// every file as it was, down to its write time.
TEST_F(PersonalModsCommands, AfterACrashWithNoSuspectSwitchesPersonalModsOffAltogether) {
    write_text(folder() / "a.jar", "A");
    const auto written = fs::last_write_time(folder() / "a.jar");
    const CommandAnswer answer =
        call("disable_personal_mods_after_crash", {{"files", json::array()}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_FALSE(load_settings(shell_).personal_mods_enabled);
    EXPECT_TRUE(load_settings(shell_).staff_rank);
    EXPECT_EQ(content_of(folder()), (FolderContent{{"a.jar", "A"}}));
    EXPECT_EQ(fs::last_write_time(folder() / "a.jar"), written);
}

TEST_F(PersonalModsCommands, PickingShowsTheJarDialogAndAddsWhatIsChosen) {
    // With no scripted answer, the dialog acts as cancelled: the answer is null and no game
    // directory is made.
    const CommandAnswer cancelled = call("pick_personal_mods");
    ASSERT_TRUE(cancelled.resolved) << cancelled.value;
    EXPECT_EQ(cancelled.value, nullptr);
    EXPECT_FALSE(fs::exists(game()));
    ASSERT_EQ(shell_.dialogs().size(), 1U);
    const FileDialogRequest request = shell_.dialogs().front();
    EXPECT_TRUE(request.multiple);
    ASSERT_EQ(request.filters.size(), 1U);
    EXPECT_EQ(request.filters[0].name, "Mods Fabric (.jar)");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"jar"});

    const fs::path a = source_jar("a.jar", fabric_meta("a"));
    const fs::path b = source("b.txt", "B");
    // The .txt file is refused with an error while the chosen jar is added, so a pick goes through
    // the same per-file checks as add.
    shell_.script_dialog(std::optional<std::vector<fs::path>>(std::vector{b, a}));
    const CommandAnswer picked = call("pick_personal_mods");
    ASSERT_TRUE(picked.resolved) << picked.value;
    EXPECT_EQ(picked.value["errors"], json({"b.txt : ce n'est pas un fichier .jar."}));
    EXPECT_EQ(listed(picked.value["mods"]), std::vector<std::string>{"a.jar"});

    // A dialog that fails has its shell error text on the console and a generic message in the
    // answer.
    shell_.script_dialog(tl::unexpected(ShellError{"portail absent"}));
    const auto [failed, console] = call_capturing("pick_personal_mods");
    EXPECT_EQ(failed.value, json({{"kind", "operation_failed"},
                                  {"message", "Impossible d'ouvrir le sélecteur de fichiers."}}));
    EXPECT_EQ(console, "[jeu] portail absent\n");
}

TEST_F(PersonalModsCommands, OpensTheFolderMakingItFirst) {
    const CommandAnswer opened = call("open_personal_mods_folder");
    ASSERT_TRUE(opened.resolved) << opened.value;
    EXPECT_EQ(opened.value, nullptr);
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_THAT(shell_.opened(), ElementsAre("file://" + folder().string()));

    // A failing shell open gives its own message, with the shell's text on the console.
    shell_.fail_open("pas de gestionnaire de fichiers");
    const auto [failed, console] = call_capturing("open_personal_mods_folder");
    EXPECT_EQ(failed.value,
              json({{"kind", "operation_failed"}, {"message", "Impossible d'ouvrir le dossier."}}));
    EXPECT_EQ(console, "[jeu] pas de gestionnaire de fichiers\n");

    fs::remove_all(game());
    // A plain file where the instance directory should be makes creating the folder fail, and the
    // answer is change_failed.
    write_text(game() / "instance", "un fichier où le dossier devrait être");
    EXPECT_EQ(call("open_personal_mods_folder").value, change_failed);
}

} // namespace
} // namespace qv::game
