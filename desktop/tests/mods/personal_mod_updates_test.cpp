/*
 * Tests the check and the update of the jars in the personal mods folder against Modrinth.
 * mod_update_state and to_json are tested first on their own, with three lookup maps keyed by one
 * digest. The PersonalModUpdates fixture then signs in a staff member, publishes the sample
 * modpack and starts two local servers, one for the Modrinth API and one for downloads.
 * Environment variables point the launcher at them, and SetUp fills the catalogue. Each test
 * writes jars into the folder and calls check_personal_mod_updates or update_personal_mods, or
 * calls update_mod_files with a 4096-byte limit. It then compares the answer, the folder's bytes
 * and the requests each server received.
 */
#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "core/service_address.hpp"
#include "core/settings.hpp"
#include "mods/modrinth_client.hpp"
#include "mods/personal_mod_update.hpp"
#include "mods/personal_mod_update_check.hpp"
#include "mods/personal_mods.hpp"
#include "standins/game_mirror.hpp"
#include "standins/modrinth.hpp"
#include "standins/sample_game.hpp"
#include "standins/standin_server.hpp"
#include "support/community_api_fixture.hpp"
#include "support/folder_content.hpp"
#include "support/log_texts.hpp"
#include "support/modpack_samples.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using standins::ModrinthFileEntry;
using standins::ModrinthRelease;
using standins::ModrinthStandin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::content_of;
using testing_support::FolderContent;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// Fills every Version member so that to_json has a project id, type and game versions to write;
// files stay empty.
Version complete_release(std::string id, std::string date) {
    return {.id = std::move(id),
            .project_id = "PROJET00",
            .version_number = "v",
            .version_type = "release",
            .game_versions = {"1.21.1"},
            .date_published = std::move(date),
            .files = {}};
}

// Each case sets the three answers for one digest. A missing current release gives unknown. A
// compatible release newer than the installed one gives update with that release. The listed
// not-yet and none cases name the newer release from another game version or nothing at all.
TEST(ModUpdateState, DecidesFromTheThreeAnswers) {
    const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    const Version installed = complete_release("Installe", "2026-02-01T00:00:00Z");
    const Version newer_here = complete_release("PlusTard", "2026-03-01T00:00:00Z");
    const Version older = complete_release("Ancienne", "2026-01-01T00:00:00Z");
    const Version same_day = complete_release("MemeJour", "2026-02-01T00:00:00Z");
    const Version newer_elsewhere = complete_release("Ailleurs", "2026-05-01T00:00:00Z");
    using Maybe = std::optional<Version>;
    struct Case {
        const char* what;
        Maybe current;
        Maybe compatible;
        Maybe latest_any;
        ModUpdateStatus status;
        Maybe latest;
    };
    const std::vector<Case> cases = {
        {"unknown to Modrinth", {}, newer_here, newer_elsewhere, ModUpdateStatus::unknown, {}},
        {"newest here is the installed one, newer elsewhere",
         installed,
         installed,
         newer_elsewhere,
         ModUpdateStatus::up_to_date,
         {}},
        {"newer here", installed, newer_here, newer_elsewhere, ModUpdateStatus::update, newer_here},
        {"older here, newer elsewhere", installed, older, newer_elsewhere, ModUpdateStatus::not_yet,
         newer_elsewhere},
        {"nothing here, newer elsewhere",
         installed,
         {},
         newer_elsewhere,
         ModUpdateStatus::not_yet,
         newer_elsewhere},
        {"older here, nothing newer", installed, older, installed, ModUpdateStatus::up_to_date, {}},
        {"another release of the same day here",
         installed,
         same_day,
         {},
         ModUpdateStatus::up_to_date,
         {}},
        {"nothing here, nothing newer", installed, {}, installed, ModUpdateStatus::none, {}},
        {"nothing here, nothing at all", installed, {}, {}, ModUpdateStatus::none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModrinthLookup lookup;
        // Pointer pairs let one loop fill all three maps; a map gets the digest only when the case
        // gives a release for it.
        for (auto [map, version] :
             {std::pair{&lookup.current, &c.current}, std::pair{&lookup.compatible, &c.compatible},
              std::pair{&lookup.latest_any, &c.latest_any}}) {
            if (*version) {
                map->emplace(sha1, **version);
            }
        }
        const ModUpdateState state = mod_update_state(lookup, sha1);
        EXPECT_EQ(state.status, c.status);
        EXPECT_EQ(state.latest.has_value(), c.latest.has_value());
        if (state.latest && c.latest) {
            EXPECT_EQ(state.latest->id, c.latest->id);
        }
        // Another digest is unknown whatever the maps hold.
        EXPECT_EQ(mod_update_state(lookup, "0000").status, ModUpdateStatus::unknown);
    }
}

TEST(ModUpdateState, WritesTheNewerReleaseWithItsPageLink) {
    Version beta = complete_release("Beta0002", "2026-03-01T00:00:00Z");
    beta.version_number = "2.0-beta";
    beta.version_type = "beta";
    beta.game_versions = {"1.21.1", "1.21"};
    // The status is written with a hyphen ("not-yet"), and the game versions keep their given
    // order. The url joins the site URL, the project id and the release id, for example
    // ".../project/PROJET00/version/Beta0002".
    EXPECT_EQ(dump_compact(to_json("carte.jar", {ModUpdateStatus::not_yet, beta})),
              R"({"file":"carte.jar","status":"not-yet","latest":{"version":"2.0-beta",)"
              R"("type":"beta","minecraft":["1.21.1","1.21"],"url":")" +
                  std::string(build::modrinth_site_url) +
                  R"(/project/PROJET00/version/Beta0002"}})");
    // With no newer release, "latest" is written as null, not left out.
    EXPECT_EQ(dump_compact(to_json("outils.jar", {ModUpdateStatus::up_to_date, std::nullopt})),
              R"({"file":"outils.jar","status":"up-to-date","latest":null})");
}

// A catalogued jar's bytes: its file name tells it apart.
std::string jar_bytes(const std::string& filename) {
    // Distinct file names give distinct bytes, and so distinct digests; the same name always gives
    // the same bytes.
    return standins::placeholder_jar(filename);
}

constexpr const char* modpack_minecraft = "1.21.1";

// A staff member signed in, the sample modpack (Minecraft 1.21.1) on the community API, and the
// stand-in Modrinth with its download host, its catalogue holding:
// - carte: 1.0 installed-to-be, 1.1 for 1.21.1, 2.0 for 1.21.5 only;
// - doux: 1 and 2 for 1.21.1; meme: two releases of the same file name "meme.jar";
// - loin: 1 for 1.21, 2 for 1.21.5: nothing for 1.21.1; outils: one release; vieux: for 1.20.4
// only.
class PersonalModUpdates : public testing_support::CommunityApiTest {
  protected:
    // Order matters: the staff rank is written to the settings before sign-in, and the servers are
    // started before the catalogue is filled and before any command runs.
    void SetUp() override {
        CommunityApiTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        reset_launcher_log_for_tests();
        Settings settings = load_settings(shell_);
        settings.staff_rank = true;
        ASSERT_TRUE(write_settings(shell_, settings));
        api_.publish_modpack(testing_support::sample_manifest(), true);
        sign_in(session_token);
        downloads_server_.start();
        modrinth_server_.start();
        // The third setenv argument (1) overwrites any value left in the environment, so every
        // test reaches this fixture's Modrinth server.
        for (const auto& [variable, address] : modrinth_.service_environment()) {
            ::setenv(variable.c_str(), address.c_str(), 1);
        }
        // Within each project, the later date belongs to the later id, so newer_version, which
        // compares dates as text, treats the later id as newer.
        add("CARTE000", "CarteV10", "2026-01-10T12:00:00Z", modpack_minecraft, "carte-1.0.jar");
        add("CARTE000", "CarteV11", "2026-03-02T09:30:00Z", modpack_minecraft, "carte-1.1.jar");
        add("CARTE000", "CarteV20", "2026-05-20T16:45:00Z", "1.21.5", "carte-2.0.jar");
        add("DOUX0000", "DouxV001", "2026-01-01T00:00:00Z", modpack_minecraft, "doux-1.jar");
        add("DOUX0000", "DouxV002", "2026-02-01T00:00:00Z", modpack_minecraft, "doux-2.jar");
        // Both meme releases share a file name but have different bytes, so their digests differ
        // and an update replaces meme.jar in place.
        add("MEME0000", "MemeV001", "2026-01-01T00:00:00Z", modpack_minecraft,
            {.filename = "meme.jar", .bytes = jar_bytes("meme 1")});
        add("MEME0000", "MemeV002", "2026-02-01T00:00:00Z", modpack_minecraft,
            {.filename = "meme.jar", .bytes = jar_bytes("meme 2")});
        add("LOIN0000", "LoinV001", "2025-06-01T00:00:00Z", "1.21", "loin-1.jar");
        add("LOIN0000", "LoinV002", "2026-04-01T00:00:00Z", "1.21.5", "loin-2.jar");
        add("OUTILS00", "OutilsV1", "2025-11-30T08:00:00Z", modpack_minecraft, "outils-1.jar");
        add("VIEUX000", "VieuxV01", "2024-06-01T00:00:00Z", "1.20.4", "vieux-1.jar");
    }

    // The variables are unset before the servers stop, so nothing outside this fixture is left
    // pointing at a stopped address.
    void TearDown() override {
        for (const auto& [variable, address] : modrinth_.service_environment()) {
            ::unsetenv(variable.c_str());
        }
        modrinth_server_.stop();
        downloads_server_.stop();
    }

    // Each release gets one game version and one file, and the id is reused as its version number,
    // which is why "version" in the answers equals the id.
    void add(const std::string& project, const std::string& id, const std::string& date,
             const std::string& game_version, ModrinthFileEntry file) {
        modrinth_.add_release({.project_id = project,
                               .id = id,
                               .version_number = id,
                               .date_published = date,
                               .game_versions = {game_version},
                               .files = {std::move(file)}});
    }
    void add(const std::string& project, const std::string& id, const std::string& date,
             const std::string& game_version, const std::string& filename) {
        // The file's bytes come from its own name, so the digest of an installed copy matches the
        // catalogue.
        add(project, id, date, game_version, {.filename = filename, .bytes = jar_bytes(filename)});
    }

    fs::path folder() const { return personal_mods_dir(data_.path() / "game"); }

    // A catalogued jar in the folder, under `name` (its own file name when empty).
    void install(const std::string& catalogued, const std::string& name = {}) {
        // The bytes follow catalogued while the name may differ, for example a ".disabled" suffix
        // or a second copy; the digest still matches the release.
        write_text(folder() / (name.empty() ? catalogued : name), jar_bytes(catalogued));
    }

    // The file names of a listing, with " (off)" after a disabled one.
    static std::vector<std::string> listed(const json& mods) {
        // Turns a mods listing into one string per mod, so a single comparison checks both the
        // order and the enabled state.
        std::vector<std::string> names;
        for (const json& mod : mods) {
            names.push_back(mod["file"].get<std::string>() +
                            (mod["enabled"].get<bool>() ? "" : " (off)"));
        }
        return names;
    }

    // Used for sign-in and searched for in every request Modrinth receives, to show it never
    // leaves the launcher.
    static constexpr const char* session_token = "jeton-du-staff";
    // Members are initialised in declaration order: the two servers, then the download mirror on
    // its server, then the Modrinth service that needs both.
    standins::StandinServer modrinth_server_{ca_};
    standins::StandinServer downloads_server_{ca_};
    standins::GameMirror downloads_{downloads_server_};
    ModrinthStandin modrinth_{modrinth_server_, downloads_};
};

TEST_F(PersonalModUpdates, ChecksEveryJarInOneRoundOfQuestions) {
    install("carte-1.0.jar");
    // double.jar has the same bytes as carte-1.0.jar, so it has the same digest and gets its own
    // identical row.
    install("carte-1.0.jar", "double.jar");
    install("doux-1.jar", "doux-1.jar.disabled");
    install("loin-1.jar");
    install("outils-1.jar");
    install("vieux-1.jar");
    write_text(folder() / "inconnu.jar", jar_bytes("not in the catalogue"));

    const auto answer = call("check_personal_mod_updates");

    ASSERT_TRUE(answer.resolved) << answer.value;
    const auto latest = [](const char* project, const char* id, const char* game_version) {
        return json{{"version", id},
                    {"type", "release"},
                    {"minecraft", {game_version}},
                    {"url", std::string(build::modrinth_site_url) + "/project/" + project +
                                "/version/" + id}};
    };
    const json carte_update = {{"file", "carte-1.0.jar"},
                               {"status", "update"},
                               {"latest", latest("CARTE000", "CarteV11", modpack_minecraft)}};
    json double_update = carte_update;
    double_update["file"] = "double.jar";
    // Rows are sorted by file name. The disabled jar is reported without ".disabled". Loin has
    // nothing newer for 1.21.1, so its 1.21.5 release is "not-yet". Vieux has nothing for 1.21.1
    // and nothing newer, so it is "none".
    EXPECT_EQ(
        answer.value,
        json::array({carte_update,
                     double_update,
                     {{"file", "doux-1.jar"},
                      {"status", "update"},
                      {"latest", latest("DOUX0000", "DouxV002", modpack_minecraft)}},
                     {{"file", "inconnu.jar"}, {"status", "unknown"}, {"latest", nullptr}},
                     {{"file", "loin-1.jar"},
                      {"status", "not-yet"},
                      {"latest", latest("LOIN0000", "LoinV002", "1.21.5")}},
                     {{"file", "outils-1.jar"}, {"status", "up-to-date"}, {"latest", nullptr}},
                     {{"file", "vieux-1.jar"}, {"status", "none"}, {"latest", nullptr}}}));
    // Seven jars cost only three Modrinth requests, one per lookup, and a check downloads nothing.
    EXPECT_EQ(modrinth_.requests().size(), 3U);
    EXPECT_THAT(downloads_.requested_paths(), IsEmpty());
}

TEST_F(PersonalModUpdates, AnEmptyFolderAsksModrinthNothingButAModpackIsStillNeeded) {
    // An empty folder succeeds before any question to Modrinth, while the modpack is still known.
    const auto empty = call("check_personal_mod_updates");
    ASSERT_TRUE(empty.resolved) << empty.value;
    EXPECT_EQ(empty.value, json::array());
    EXPECT_THAT(modrinth_.requests(), IsEmpty());

    install("carte-1.0.jar");
    for (const char* command : {"check_personal_mod_updates", "update_personal_mods"}) {
        SCOPED_TRACE(command);
        {
            // The session is cleared under its mutex, so neither command can learn the modpack's
            // Minecraft version.
            std::lock_guard lock(session_->mutex);
            session_->session.reset();
        }
        reset_launcher_log_for_tests();
        // Only update_personal_mods takes a files list; both commands must fail the same way.
        const auto [answer, console] =
            call_capturing(command, std::string(command) == "update_personal_mods"
                                        ? json{{"files", {"carte-1.0.jar"}}}
                                        : json::object());
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(
            answer.value,
            json({{"kind", "operation_failed"},
                  {"message", "Impossible de connaître la version de Minecraft du modpack."}}));
        EXPECT_THAT(console, HasSubstr("[jeu] mods personnels : modpack introuvable\n"));
        EXPECT_THAT(testing_support::launcher_texts(),
                    ElementsAre("Erreur : mods personnels : modpack introuvable"));
    }
    // Neither failure reached Modrinth or touched the installed jar.
    EXPECT_THAT(modrinth_.requests(), IsEmpty());
    EXPECT_EQ(content_of(folder()), (FolderContent{{"carte-1.0.jar", jar_bytes("carte-1.0.jar")}}));
}

TEST_F(PersonalModUpdates, AFailedQuestionFailsTheCheckWithItsCauseInTheLog) {
    install("carte-1.0.jar");
    // Only the latest-any question is made to fail, and that alone fails the whole check.
    modrinth_.script_question(ModrinthStandin::Question::update_any_version,
                              {.status = 503, .content_type = "text/html", .body = "<p>"});

    const auto [answer, console] = call_capturing("check_personal_mod_updates");

    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value,
              json({{"kind", "operation_failed"},
                    {"message", "Impossible de vérifier les mises à jour (Modrinth)."}}));
    // The console line holds the status code and reason, while the answer carries only a general
    // message.
    EXPECT_EQ(console, "[jeu] Modrinth a répondu 503 Service Unavailable.\n");
    EXPECT_THAT(testing_support::launcher_texts(),
                ElementsAre("Erreur : Modrinth a répondu 503 Service Unavailable."));
}

TEST_F(PersonalModUpdates, ReplacesTheJarsWithANewerReleaseAndPassesOverTheOthers) {
    install("carte-1.0.jar");
    install("doux-1.jar", "doux-1.jar.disabled");
    install("meme 1", "meme.jar");
    install("loin-1.jar");
    install("outils-1.jar");
    write_text(folder() / "inconnu.jar", jar_bytes("not in the catalogue"));

    // The list also holds names that are passed over without an error: a missing file, the
    // disabled name given a second time, a path that leaves the folder and a non-jar file.
    const auto answer = call(
        "update_personal_mods",
        {{"files",
          {"carte-1.0.jar", "doux-1.jar", "inconnu.jar", "meme.jar", "loin-1.jar", "outils-1.jar",
           "absent.jar", "doux-1.jar.disabled", "../carte-1.0.jar", "notes.zip"}}});

    ASSERT_TRUE(answer.resolved) << answer.value;
    // Updated mods are named without ".jar". The errors list is empty even though several
    // requested names were never updated.
    EXPECT_EQ(answer.value["updated"], json({"carte-1.0", "doux-1", "meme"}));
    EXPECT_EQ(answer.value["errors"], json::array());
    // The listing is sorted by file name and shows that doux stayed disabled under its new name.
    EXPECT_EQ(listed(answer.value["mods"]),
              (std::vector<std::string>{"carte-1.1.jar", "doux-2.jar (off)", "inconnu.jar",
                                        "loin-1.jar", "meme.jar", "outils-1.jar"}));
    EXPECT_EQ(answer.value["mods"][0]["issues"], json::array());
    // The disabled mod stays disabled; the jar of the same name is replaced in place; the
    // not-yet release for another Minecraft version is never installed.
    EXPECT_EQ(content_of(folder()),
              (FolderContent{{"carte-1.1.jar", jar_bytes("carte-1.1.jar")},
                             {"doux-2.jar.disabled", jar_bytes("doux-2.jar")},
                             {"inconnu.jar", jar_bytes("not in the catalogue")},
                             {"loin-1.jar", jar_bytes("loin-1.jar")},
                             {"meme.jar", jar_bytes("meme 2")},
                             {"outils-1.jar", jar_bytes("outils-1.jar")}}));
    // Exactly one download per updated mod, from the project/versions/id/filename path on the
    // download host.
    EXPECT_EQ(downloads_.requested_paths(),
              (std::vector<std::string>{"/data/CARTE000/versions/CarteV11/carte-1.1.jar",
                                        "/data/DOUX0000/versions/DouxV002/doux-2.jar",
                                        "/data/MEME0000/versions/MemeV002/meme.jar"}));

    // An empty files list downloads nothing and returns the same listing as before.
    const auto nothing = call("update_personal_mods", {{"files", json::array()}});
    ASSERT_TRUE(nothing.resolved) << nothing.value;
    EXPECT_EQ(nothing.value["updated"], json::array());
    EXPECT_EQ(nothing.value["errors"], json::array());
    EXPECT_EQ(nothing.value["mods"], answer.value["mods"]);
}

TEST_F(PersonalModUpdates, NeverReplacesTheFileOfAnotherMod) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        fs::remove_all(folder());
        const std::string suffix = enabled ? "" : ".disabled";
        // Runs once enabled and once disabled; in both, the new release's file name is already
        // taken by other bytes.
        install("carte-1.0.jar", "carte-1.0.jar" + suffix);
        write_text(folder() / ("carte-1.1.jar" + suffix), "un autre mod");
        const FolderContent before = content_of(folder());

        const auto answer = call("update_personal_mods", {{"files", {"carte-1.0.jar"}}});

        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_EQ(answer.value["updated"], json::array());
        EXPECT_EQ(answer.value["errors"],
                  json({"carte-1.0 : un autre mod personnel porte déjà ce nom de fichier."}));
        // On that clash, the folder must stay byte for byte as it was.
        EXPECT_EQ(content_of(folder()), before);
    }
}

TEST_F(PersonalModUpdates, WritesThroughNoLinkLeftAtTheTemporaryName) {
    const TempFolder outside;
    write_text(outside.path() / "cible.jar", "hors du dossier");
    install("carte-1.0.jar");
    // A symlink at the temporary name that the download writes first, pointing to a file outside
    // the folder.
    fs::create_symlink(outside.path() / "cible.jar", folder() / ".carte-1.1.jar.part");

    const auto answer = call("update_personal_mods", {{"files", {"carte-1.0.jar"}}});

    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value["updated"], json({"carte-1.0"}));
    EXPECT_EQ(content_of(folder()), (FolderContent{{"carte-1.1.jar", jar_bytes("carte-1.1.jar")}}));
    // The update still succeeds, the link is gone, and the file outside is untouched.
    EXPECT_EQ(read_text(outside.path() / "cible.jar"), "hors du dossier");
}

TEST_F(PersonalModUpdates, AFaultyDownloadLeavesTheFolderAsItWasAndTheOthersStillUpdate) {
    // Each faulty project: release 1 installed, release 2 with the fault.
    struct Case {
        const char* project;
        ModrinthFileEntry faulty;
        std::string error; // after "<name>-1 : "
        std::vector<standins::MirrorReply> mirror_replies{};
        bool error_is_prefix = false;
    };
    // Builds a file entry whose bytes come from its own name.
    const auto entry = [](const std::string& filename) {
        return ModrinthFileEntry{.filename = filename, .bytes = jar_bytes(filename)};
    };
    const auto path_of = [](const char* project, const std::string& filename) {
        // The release id is the project plus "2", for example "CORROMPU2", matching the ids that
        // the loop below registers.
        return "/data/" + std::string(project) + "/versions/" + project + "2/" + filename;
    };
    ModrinthFileEntry corrupt = entry("corrompu-2.jar");
    // The declared sha512 belongs to other bytes, so the digest check fails after the download.
    corrupt.sha512 = sha512_hex("d'autres octets");
    ModrinthFileEntry foreign = entry("ailleurs-2.jar");
    foreign.url = modrinth_.other_host_url(path_of("AILLEURS", "ailleurs-2.jar"));
    ModrinthFileEntry plain_http = entry("clair-2.jar");
    // Keeps the download URL but drops its first five characters ("https") and puts "http" in
    // their place.
    plain_http.url = "http" + downloads_.url(path_of("CLAIR000", "clair-2.jar")).substr(5);
    ModrinthFileEntry garbled_url = entry("adresse-2.jar");
    garbled_url.url = "https://[::1";
    // One byte over the 4096-byte limit passed to update_mod_files below.
    ModrinthFileEntry too_large = {.filename = "gros-2.jar", .bytes = std::string(4097, 'g')};
    ModrinthFileEntry hidden = entry(".cache.jar");
    std::vector<Case> cases = {
        {"CORROMPU", corrupt, "corrompu-2.jar : le fichier téléchargé est corrompu."},
        {"AILLEURS", foreign, "Adresse de téléchargement inattendue."},
        {"CLAIR000", plain_http, "Adresse de téléchargement inattendue."},
        {"ADRESSE0", garbled_url, "Adresse de téléchargement invalide."},
        {"GROS0000", too_large, "gros-2.jar est trop volumineux (4 Ko maximum)."},
        {"COUPE000",
         entry("coupe-2.jar"),
         "Téléchargement interrompu : ",
         {{.body = jar_bytes("coupe-2.jar"), .cut_body = true}},
         true},
        {"REFUS000",
         entry("refus-2.jar"),
         "Modrinth a répondu 404 Not Found pour refus-2.jar.",
         {{.status = 404}}},
        {"ARCHIVE0", entry("archive-2.zip"), "La version ARCHIVE02 n'a pas de fichier .jar."},
        {"CACHE000", hidden, "nom de fichier inattendu"},
    };
    // Exactly at the limit is still taken.
    add("LIMITE00", "LIMITE001", "2026-01-01T00:00:00Z", modpack_minecraft, "limite-1.jar");
    // Exactly 4096 bytes: limite must still update in every case.
    add("LIMITE00", "LIMITE002", "2026-02-01T00:00:00Z", modpack_minecraft,
        {.filename = "limite-2.jar", .bytes = std::string(4096, 'l')});
    const HttpClient client = build_http_client();
    for (Case& c : cases) {
        const std::string project = c.project;
        // The mod's name is the part before the first '-', for example "corrompu-2.jar" gives
        // "corrompu". The hidden ".cache.jar" uses "cache" instead.
        std::string name = c.faulty.filename.starts_with(".") ? "cache" : c.faulty.filename;
        name = name.substr(0, name.find('-'));
        SCOPED_TRACE(name);
        fs::remove_all(folder());
        add(project, project + "1", "2026-01-01T00:00:00Z", modpack_minecraft, name + "-1.jar");
        add(project, project + "2", "2026-02-01T00:00:00Z", modpack_minecraft, c.faulty);
        // Only some cases change how the download host answers the faulty file: a cut body or a
        // 404.
        if (!c.mirror_replies.empty()) {
            downloads_.script(path_of(c.project, c.faulty.filename), c.mirror_replies);
        }
        install(name + "-1.jar");
        install("limite-1.jar");
        install("carte-1.0.jar");
        FolderContent expected = content_of(folder());

        // Called directly with a 4096-byte limit, with carte and limite around the faulty mod, to
        // show that one failure does not stop the others.
        const ModUpdateResults results =
            update_mod_files(client, folder(), {"carte-1.0.jar", name + "-1.jar", "limite-1.jar"},
                             modpack_minecraft, 4096);

        EXPECT_EQ(results.updated, (std::vector<std::string>{"carte-1.0", "limite-1"}));
        ASSERT_EQ(results.errors.size(), 1U);
        const std::string error_start = name + "-1 : " + c.error;
        // An interrupted download's message ends with a cause, so only its start is compared, and
        // some cause text must follow it.
        if (c.error_is_prefix) {
            EXPECT_TRUE(results.errors[0].starts_with(error_start)) << results.errors[0];
            EXPECT_GT(results.errors[0].size(), error_start.size());
        } else {
            EXPECT_EQ(results.errors[0], error_start);
        }
        // Only carte and limite change; the faulty mod's old jar must remain with its bytes.
        expected.erase("carte-1.0.jar");
        expected.erase("limite-1.jar");
        expected["carte-1.1.jar"] = jar_bytes("carte-1.1.jar");
        expected["limite-2.jar"] = std::string(4096, 'l');
        EXPECT_EQ(content_of(folder()), expected);
    }
}

TEST_F(PersonalModUpdates, ModrinthHearsNothingButTheQuestionsAndNeverTheSessionToken) {
    install("carte-1.0.jar");
    const auto checked = call("check_personal_mod_updates");
    ASSERT_TRUE(checked.resolved) << checked.value;
    const auto updated = call("update_personal_mods", {{"files", {"carte-1.0.jar"}}});
    ASSERT_TRUE(updated.resolved) << updated.value;
    ASSERT_EQ(updated.value["updated"], json({"carte-1.0"}));

    const auto requests = modrinth_.requests();
    // Six requests: the check and the update each ask the same three questions.
    ASSERT_EQ(requests.size(), 6U);
    // What the transport adds (and httplib's own records of the connection) aside.
    const std::set<std::string> transport = {"Accept",      "Accept-Encoding", "Content-Length",
                                             "Host",        "LOCAL_ADDR",      "LOCAL_PORT",
                                             "REMOTE_ADDR", "REMOTE_PORT"};
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        std::map<std::string, std::string> headers;
        for (const auto& [name, value] : request.headers) {
            if (!transport.contains(name)) {
                headers.emplace(name, value);
            }
            // The token must not appear in any header value, including those set by the transport.
            EXPECT_EQ(value.find(session_token), std::string::npos) << name;
        }
        // Apart from transport headers, each request carries only a JSON content type and a
        // User-Agent made of the app name and build::app_version.
        EXPECT_EQ(headers,
                  (std::map<std::string, std::string>{
                      {"Content-Type", "application/json"},
                      {"User-Agent", "QuorvelPortal/" + std::string(build::app_version)}}));
        EXPECT_EQ(request.body.find(session_token), std::string::npos);
    }
    const std::string jar_path = "/data/CARTE000/versions/CarteV11/carte-1.1.jar";
    EXPECT_EQ(downloads_.requests_to(jar_path), 1U);
    EXPECT_EQ(downloads_.last_header(jar_path, "User-Agent"),
              "QuorvelPortal/" + std::string(build::app_version));
    // The jar download sends no credentials, no cookie and no content type.
    for (const char* field : {"Authorization", "Cookie", "Content-Type"}) {
        EXPECT_FALSE(downloads_.last_header(jar_path, field)) << field;
    }
}

} // namespace
} // namespace qv::game
