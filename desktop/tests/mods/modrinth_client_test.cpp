/*
 * Checks the Modrinth client: building the update query body, hashing a file with
 * sha1_hex_of_file, and query_modrinth against local HTTPS servers for the API and the download
 * host. ModrinthClientTest trusts the test certificate authority, starts both servers, points the
 * program at them through environment variables, and fills a small catalogue. Each lookup sends
 * three POST questions and returns current, compatible and latest_any maps keyed by submitted
 * SHA-1. ModrinthStandin records every request and can script a reply per question, so tests check
 * request bodies and headers, the error texts and which failure is reported first.
 */
#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "mods/modrinth_client.hpp"
#include "standins/game_mirror.hpp"
#include "standins/modrinth.hpp"
#include "standins/sample_game.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/loopback_port.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::game {
namespace {

using standins::ModrinthFileEntry;
using standins::ModrinthRelease;
using standins::ModrinthStandin;
using standins::ScriptedReply;
using Question = ModrinthStandin::Question;

// The game version every lookup asks for, and the one most catalogue releases list.
constexpr const char* minecraft = "1.21.1";

TEST(ModrinthQueryBody, AddsTheFabricLoaderAndOnlyTheExtraGameVersions) {
    // "bb" appears twice, and the expected bodies keep the hashes as given, duplicates included.
    const json base = {{"algorithm", "sha1"}, {"hashes", {"bb", "aa", "bb"}}};
    struct Case {
        const char* what;
        json extra;
        std::string body;
    };
    // From extra, only game_versions is copied, whatever its type: "featured" is dropped and a
    // non-object extra adds nothing. "loaders" is always ["fabric"].
    const std::vector<Case> cases = {
        {"game versions",
         {{"game_versions", {"1.21.1"}}, {"featured", true}},
         R"({"algorithm":"sha1","game_versions":["1.21.1"],"hashes":["bb","aa","bb"],"loaders":["fabric"]})"},
        {"empty extra", json::object(),
         R"({"algorithm":"sha1","hashes":["bb","aa","bb"],"loaders":["fabric"]})"},
        {"extra not an object", json::array({json{{"game_versions", {"1.20"}}}}),
         R"({"algorithm":"sha1","hashes":["bb","aa","bb"],"loaders":["fabric"]})"},
        {"game versions of any kind",
         {{"game_versions", "1.20"}},
         R"({"algorithm":"sha1","game_versions":"1.20","hashes":["bb","aa","bb"],"loaders":["fabric"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected strings list keys in alphabetical order, as dump_compact writes them.
        EXPECT_EQ(dump_compact(modrinth_update_query_body(base, c.extra)), c.body);
    }
    // The base is left unchanged: the function builds its body on a copy.
    EXPECT_EQ(dump_compact(base), R"({"algorithm":"sha1","hashes":["bb","aa","bb"]})");

    // A base that already names loaders gets Fabric alone.
    EXPECT_EQ(dump_compact(modrinth_update_query_body({{"loaders", {"quilt"}}}, json::object())),
              R"({"loaders":["fabric"]})");
}

TEST(ModrinthFileDigest, HashesEveryByteOfTheFileInPieces) {
    const testing_support::TempFolder folder;
    std::string large;
    // Grows past three 65,536-byte blocks plus 17 bytes, so hashing in pieces must end on a
    // partial piece.
    for (std::size_t i = 0; large.size() < 3 * 65536 + 17; ++i) {
        large += std::to_string(i * 7919) + ",";
    }
    testing_support::write_text(folder.path() / "empty.jar", "");
    testing_support::write_text(folder.path() / "abc.jar", "abc");
    testing_support::write_text(folder.path() / "large.jar", large);

    // Two fixed digests cover empty and tiny input, and the large file is checked against sha1_hex
    // of the same bytes in memory.
    EXPECT_EQ(sha1_hex_of_file(folder.path() / "empty.jar"),
              "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_hex_of_file(folder.path() / "abc.jar"),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1_hex_of_file(folder.path() / "large.jar"), sha1_hex(large));

    // Failures come back as the system's error text, not as an empty digest.
    const auto vanished = sha1_hex_of_file(folder.path() / "vanished.jar");
    ASSERT_FALSE(vanished);
    EXPECT_EQ(vanished.error(), "No such file or directory");
    const auto folder_itself = sha1_hex_of_file(folder.path());
    ASSERT_FALSE(folder_itself);
    EXPECT_EQ(folder_itself.error(), "Is a directory");
}

// A jar of the catalogue: its bytes tell it apart.
ModrinthFileEntry jar(const std::string& filename) {
    // placeholder_jar makes bytes from the filename, so each catalogued file has its own digest.
    return {.filename = filename, .bytes = standins::placeholder_jar(filename)};
}

std::string sha1_of(const std::string& filename) {
    return sha1_hex(standins::placeholder_jar(filename));
}

// The stand-in Modrinth with a small catalogue, and the program pointed at it.
class ModrinthClientTest : public ::testing::Test {
  protected:
    // Skipped rather than failed when the build cannot trust the test CA, because no HTTPS request
    // could succeed.
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        client_ = build_http_client(); // after the stand-ins' CA is trusted
        download_server_.start();
        api_server_.start();
        // Overwrite is on, so values left by an earlier test are replaced.
        for (const auto& [variable, address] : modrinth_.service_environment()) {
            ::setenv(variable.c_str(), address.c_str(), 1);
        }
        // Carte: installed 1.0, a newer 1.1 for the modpack's version, a 2.0 for a later one.
        add("CARTE000", "CarteV10", "2026-01-10T12:00:00Z", {minecraft}, {jar("carte-1.0.jar")});
        add("CARTE000", "CarteV11", "2026-03-02T09:30:00Z", {minecraft, "1.21"},
            {jar("carte-1.1.jar")});
        add("CARTE000", "CarteV20", "2026-05-20T16:45:00Z", {"1.21.5"}, {jar("carte-2.0.jar")});
        // Outils: one release only.
        add("OUTILS00", "OutilsV1", "2025-11-30T08:00:00Z", {minecraft}, {jar("outils-1.jar")});
        // Vieux: made for an older game version; its newer releases are for another loader.
        add("VIEUX000", "VieuxV01", "2024-06-01T00:00:00Z", {"1.20.4"}, {jar("vieux-1.jar")});
        add("VIEUX000", "VieuxQ02", "2026-06-01T00:00:00Z", {minecraft}, {jar("vieux-q.jar")},
            {"quilt"});
    }

    // The variables are removed before the servers stop, so later tests do not reach ports that
    // are closed.
    void TearDown() override {
        for (const auto& [variable, address] : modrinth_.service_environment()) {
            ::unsetenv(variable.c_str());
        }
        api_server_.stop();
        download_server_.stop();
    }

    // The release id doubles as its version number, and loaders default to Fabric alone.
    void add(const std::string& project, const std::string& id, const std::string& date,
             std::vector<std::string> game_versions, std::vector<ModrinthFileEntry> files,
             std::vector<std::string> loaders = {"fabric"}) {
        modrinth_.add_release({.project_id = project,
                               .id = id,
                               .version_number = id,
                               .date_published = date,
                               .game_versions = std::move(game_versions),
                               .loaders = std::move(loaders),
                               .files = std::move(files)});
    }

    // Every lookup asks for the game version held in minecraft.
    qv::Expected<ModrinthLookup, std::string> lookup(const std::vector<std::string>& digests) {
        return query_modrinth(*client_, digests, minecraft);
    }

    // Reduces each answer to its release id, so whole maps can be compared.
    static std::map<std::string, std::string> ids_of(const VersionsByDigest& versions) {
        std::map<std::string, std::string> ids;
        for (const auto& [digest, version] : versions) {
            ids.emplace(digest, version.id);
        }
        return ids;
    }

    // Declaration order is construction order: the CA before the servers that use it, and the
    // servers before GameMirror and ModrinthStandin, which take them by reference.
    standins::TestCertificateAuthority ca_;
    standins::StandinServer api_server_{ca_};
    standins::StandinServer download_server_{ca_};
    standins::GameMirror downloads_{download_server_};
    ModrinthStandin modrinth_{api_server_, downloads_};
    // Optional because it can only be built in SetUp, once the CA is trusted.
    std::optional<HttpClient> client_;
};

TEST_F(ModrinthClientTest, AsksTheThreeQuestionsAndKeysTheAnswersBySubmittedDigest) {
    const std::string carte = sha1_of("carte-1.0.jar");
    const std::string outils = sha1_of("outils-1.jar");
    const std::string vieux = sha1_of("vieux-1.jar");
    const std::string unknown = sha1_hex("not in the catalogue");

    // carte is given twice, and unknown matches nothing in the catalogue.
    const auto found = lookup({carte, outils, carte, unknown, vieux});

    ASSERT_TRUE(found) << found.error();
    using Ids = std::map<std::string, std::string>;
    // unknown has no entry in any map. Vieux has no compatible entry because its only Fabric
    // release lists 1.20.4, while its release for minecraft is for Quilt. CarteV20 is the latest
    // for any version, even though it does not list minecraft.
    EXPECT_EQ(ids_of(found->current),
              (Ids{{carte, "CarteV10"}, {outils, "OutilsV1"}, {vieux, "VieuxV01"}}));
    EXPECT_EQ(ids_of(found->compatible), (Ids{{carte, "CarteV11"}, {outils, "OutilsV1"}}));
    EXPECT_EQ(ids_of(found->latest_any),
              (Ids{{carte, "CarteV20"}, {outils, "OutilsV1"}, {vieux, "VieuxV01"}}));
    const Version& newer = found->compatible.at(carte);
    EXPECT_EQ(newer.project_id, "CARTE000");
    EXPECT_EQ(newer.game_versions, (std::vector<std::string>{minecraft, "1.21"}));
    ASSERT_EQ(newer.files.size(), 1U);
    EXPECT_EQ(newer.files[0].filename, "carte-1.1.jar");
    EXPECT_EQ(newer.files[0].url,
              modrinth_.download_url() + "/data/CARTE000/versions/CarteV11/carte-1.1.jar");
    EXPECT_EQ(newer.files[0].hashes.at("sha512"),
              sha512_hex(standins::placeholder_jar("carte-1.1.jar")));

    // One request a question, every digest in it, in the order given, twice when given twice.
    const std::string hashes = R"("hashes":[")" + carte + R"(",")" + outils + R"(",")" + carte +
                               R"(",")" + unknown + R"(",")" + vieux + R"("])";
    const auto requests = modrinth_.requests();
    // Three requests for five digests: one per question, not one per digest.
    ASSERT_EQ(requests.size(), 3U);
    // A multiset, because two requests share the update path, and their order is not fixed.
    std::multiset<std::pair<std::string, std::string>> asked;
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        asked.emplace(request.path, request.body);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // Each request names the app and its build version, and sends neither credentials nor
        // cookies.
        EXPECT_EQ(request.header("User-Agent"), "QuorvelPortal/" + std::string(build::app_version));
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("Cookie"));
    }
    // The two update bodies differ only in game_versions, which only the compatible question
    // sends; the file question sends no loaders.
    EXPECT_EQ(asked, (std::multiset<std::pair<std::string, std::string>>{
                         {"/v2/version_files", R"({"algorithm":"sha1",)" + hashes + "}"},
                         {"/v2/version_files/update",
                          R"({"algorithm":"sha1","game_versions":["1.21.1"],)" + hashes +
                              R"(,"loaders":["fabric"]})"},
                         {"/v2/version_files/update",
                          R"({"algorithm":"sha1",)" + hashes + R"(,"loaders":["fabric"]})"},
                     }));
}

TEST_F(ModrinthClientTest, AnyFailedQuestionFailsTheLookupWithTheFirstOneInOrder) {
    const std::string unparsable = "{\"a\": ";
    // Taken from the same parser, so the expected text follows whatever message it gives.
    const std::string parse_error = parse_json_strict(unparsable).error();
    json undated = modrinth_.release_json("CarteV11");
    // A release missing date_published, with the rest of it intact.
    undated.erase("date_published");
    const ScriptedReply not_found{.status = 404, .body = R"({"error":"not_found"})"};
    const ScriptedReply unavailable{.status = 503, .content_type = "text/html", .body = "<p>"};
    const ScriptedReply garbled{.body = unparsable};
    const ScriptedReply release_undated{.body =
                                            dump_compact({{sha1_of("carte-1.0.jar"), undated}})};

    struct Case {
        const char* what;
        std::map<Question, ScriptedReply> scripts;
        std::string error;
    };
    // The last two cases script several failures at once: the file question's error wins, then the
    // compatible question's error, then the any-version one's.
    const std::vector<Case> cases = {
        {"404 on the compatible question",
         {{Question::update_for_game_version, not_found}},
         "Modrinth a répondu 404 Not Found."},
        {"503 on the any-version question",
         {{Question::update_any_version, unavailable}},
         "Modrinth a répondu 503 Service Unavailable."},
        {"an unreadable body",
         {{Question::files, garbled}},
         "Réponse de Modrinth illisible : " + parse_error},
        {"a release without date",
         {{Question::update_any_version, release_undated}},
         "Réponse de Modrinth illisible : missing field `date_published`"},
        {"the file question comes first",
         {{Question::update_any_version, not_found},
          {Question::update_for_game_version, unavailable},
          {Question::files, garbled}},
         "Réponse de Modrinth illisible : " + parse_error},
        {"then the compatible one",
         {{Question::update_any_version, garbled}, {Question::update_for_game_version, not_found}},
         "Modrinth a répondu 404 Not Found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replies from the previous case are cleared, so each case scripts only its own failures.
        modrinth_.clear_script();
        for (const auto& [question, reply] : c.scripts) {
            modrinth_.script_question(question, reply);
        }
        // Counts requests made so far, so this case's requests can be counted apart.
        const std::size_t before = modrinth_.requests().size();

        const auto found = lookup({sha1_of("carte-1.0.jar")});

        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), c.error);
        // The other questions were still asked and answered.
        EXPECT_EQ(modrinth_.requests().size(), before + 3);
    }
}

TEST_F(ModrinthClientTest, AnUnreachableApiFailsTheLookup) {
    // A loopback port that free_loopback_port reports as free, so the connection is expected to be
    // refused.
    const std::string closed =
        "https://127.0.0.1:" + std::to_string(testing_support::free_loopback_port()) + "/v2";
    ::setenv(service_address_variable("modrinth-api").c_str(), closed.c_str(), 1);

    const auto found = lookup({sha1_of("carte-1.0.jar")});

    ASSERT_FALSE(found);
    // Only the prefix is fixed: the transport's own message follows it, and the second check
    // requires it to be non-empty.
    const std::string prefix = "Modrinth injoignable : POST " + closed + "/version_files: ";
    EXPECT_EQ(found.error().substr(0, prefix.size()), prefix) << found.error();
    EXPECT_GT(found.error().size(), prefix.size());
}

TEST_F(ModrinthClientTest, AReplyLongerThanTheCapIsRefused) {
    // Valid JSON either way: an empty object padded with blanks.
    const auto padded_object = [](std::size_t size) { return "{}" + std::string(size - 2, ' '); };

    // A reply exactly at the cap is accepted; its empty object simply matches no digest.
    modrinth_.reply_with({.body = padded_object(max_modrinth_reply_bytes)},
                         std::string(ModrinthStandin::version_files_path));
    const auto at_cap = lookup({sha1_of("carte-1.0.jar")});
    ASSERT_TRUE(at_cap) << at_cap.error();
    EXPECT_TRUE(at_cap->current.empty());

    // One byte over the cap on the update path fails the whole lookup, with an error that names
    // the announced length and the cap.
    modrinth_.reply_with({.body = padded_object(max_modrinth_reply_bytes + 1)},
                         std::string(ModrinthStandin::update_path));
    const auto over_cap = lookup({sha1_of("carte-1.0.jar")});
    ASSERT_FALSE(over_cap);
    EXPECT_EQ(over_cap.error(), "Réponse de Modrinth illisible : POST " + modrinth_.api_url() +
                                    "/version_files/update: reply announced at 16777217 bytes, "
                                    "longer than 16777216 bytes");
}

TEST_F(ModrinthClientTest, TheDownloadHostServesTheCataloguedFiles) {
    // Its listed sha512 is taken from other bytes, so the catalogue's hash disagrees with the file
    // it serves.
    ModrinthFileEntry corrupt = jar("corrompu.jar");
    corrupt.sha512 = sha512_hex("other bytes");
    ModrinthFileEntry elsewhere = jar("ailleurs.jar");
    const ModrinthRelease release{.project_id = "FAUTES00",
                                  .id = "Fautes01",
                                  .version_number = "1.0",
                                  .date_published = "2026-02-01T00:00:00Z",
                                  .game_versions = {minecraft},
                                  .files = {corrupt}};
    // The second file is served through the other host's URL instead of the usual download one.
    elsewhere.url = modrinth_.other_host_url(ModrinthStandin::download_path(release, elsewhere));
    ModrinthRelease with_both = release;
    with_both.files.push_back(elsewhere);
    modrinth_.add_release(with_both);

    const json described = modrinth_.release_json("Fautes01");
    const auto fetch = [this](const std::string& url) {
        return client_->send(HttpRequest::get(url));
    };
    // Each listed URL must return the file's bytes, and its listed sha1 must match them.
    for (const json& file : described["files"]) {
        SCOPED_TRACE(file["filename"].get<std::string>());
        const auto got = fetch(file["url"].get<std::string>());
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->body, standins::placeholder_jar(file["filename"].get<std::string>()));
        EXPECT_EQ(file["hashes"]["sha1"], sha1_hex(got->body));
    }
    // The wrong sha512 set above shows in the release's description.
    EXPECT_NE(described["files"][0]["hashes"]["sha512"], sha512_hex(jar("corrompu.jar").bytes));
    const std::string other_url = described["files"][1]["url"].get<std::string>();
    EXPECT_EQ(other_url.rfind("https://localhost:", 0), 0U) << other_url;
    EXPECT_EQ(modrinth_.download_url().rfind("https://127.0.0.1:", 0), 0U);
}

} // namespace
} // namespace qv::game
