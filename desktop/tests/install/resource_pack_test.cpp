#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "install/resource_pack.hpp"
#include "standins/community_api.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/log_texts.hpp"
#include "support/loopback_port.hpp"
#include "support/odd_entries.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

// The exact item the activation adds to the pack list; expected option files below are built from
// it.
constexpr std::string_view entry_line = "resourcePacks:[\"file/quorvel.zip\"]";

// Each case is run twice, so the table checks both the first edit and that a second edit changes
// nothing. For example, "two items with a space" is rejoined without spaces and gets the entry
// appended, and "windows line ends" comes out with every CRLF turned to LF. The "indented line"
// case shows that only a line starting with resourcePacks: at column zero counts as the pack line,
// so a new line is appended.
TEST(ResourcePackOptionsTest, ListsThePackOnceInTheJoinedForm) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::string entry(entry_line);
    const std::vector<Case> cases = {
        {"no options yet", "", entry + "\n"},
        {"no pack line", "version:3955\nlang:fr_fr\n", "version:3955\nlang:fr_fr\n" + entry + "\n"},
        {"no final line end", "lang:fr_fr", "lang:fr_fr\n" + entry + "\n"},
        {"empty list", "resourcePacks:[]\nlang:fr_fr\n", entry + "\nlang:fr_fr\n"},
        {"two items with a space", "resourcePacks:[\"vanilla\", \"file/Faithful.zip\"]\n",
         "resourcePacks:[\"vanilla\",\"file/Faithful.zip\",\"file/quorvel.zip\"]\n"},
        {"already joined", "a:1\nresourcePacks:[\"vanilla\",\"file/quorvel.zip\"]\n",
         "a:1\nresourcePacks:[\"vanilla\",\"file/quorvel.zip\"]\n"},
        {"listed with spaces", "resourcePacks:[ \"file/quorvel.zip\" , \"vanilla\"]\n",
         "resourcePacks:[\"file/quorvel.zip\",\"vanilla\"]\n"},
        {"second pack line untouched", "resourcePacks:[]\nresourcePacks:[\"x\"]\n",
         entry + "\nresourcePacks:[\"x\"]\n"},
        {"windows line ends", "lang:fr_fr\r\nresourcePacks:[\"vanilla\"]\r\nfov:0.0\r\n",
         "lang:fr_fr\nresourcePacks:[\"vanilla\",\"file/quorvel.zip\"]\nfov:0.0\n"},
        {"empty items and doubled brackets", "resourcePacks:[[\"x\",, ,]]\n",
         "resourcePacks:[\"x\",\"file/quorvel.zip\"]\n"},
        {"unquoted entry is another item", "resourcePacks:[file/quorvel.zip]\n",
         "resourcePacks:[file/quorvel.zip,\"file/quorvel.zip\"]\n"},
        {"indented line is not the pack line", " resourcePacks:[]\n",
         " resourcePacks:[]\n" + entry + "\n"},
        {"blank lines kept", "\n\nlang:fr_fr\n\n", "\n\nlang:fr_fr\n\n" + entry + "\n"},
    };
    for (const Case& c : cases) {
        // Names the failing case in gtest's output, since all cases share the two expectations
        // below.
        SCOPED_TRACE(c.name);
        const std::string once = resource_pack_options_line(c.before);
        EXPECT_EQ(once, c.after);
        // Feeding the result back in must return it unchanged: installing twice never lists the
        // pack twice.
        EXPECT_EQ(resource_pack_options_line(once), once) << "a second install changes nothing";
    }
    // Only a carriage return before a line end goes with it.
    EXPECT_EQ(resource_pack_options_line("a:1\r"), "a:1\r\n" + entry + "\n");
}

TEST(ResourcePackOptionsTest, PathsAreUnderTheInstanceResourcePacksFolder) {
    // A fixed path is enough here because both helpers only join path parts and never touch the
    // disk.
    const fs::path game = "/jeux/quorvel";
    EXPECT_EQ(resource_pack_zip_path(game), "/jeux/quorvel/instance/resourcepacks/quorvel.zip");
    EXPECT_EQ(resource_pack_marker_path(game),
              "/jeux/quorvel/instance/resourcepacks/.quorvel.sha1");
}

class ResourcePackSyncTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        // A pack announcing more than the launcher takes, and one sent without a length; each
        // sends a few bytes and no more.
        server_.routes().Get("/huge/resourcepacks/quorvel.json", pack_description);
        server_.routes().Get("/huge/resourcepacks/quorvel.zip", [](const httplib::Request&,
                                                                   httplib::Response& response) {
            // The announced length is one byte over the default limit, but the provider writes
            // only two bytes and returns false to end the body. A refusal can therefore only come
            // from the announced length.
            response.set_content_provider(resource_pack_size_limit + 1, "application/zip",
                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              sink.write("PK", 2);
                                              return false;
                                          });
        });
        server_.routes().Get("/chunked/resourcepacks/quorvel.json", pack_description);
        server_.routes().Get("/chunked/resourcepacks/quorvel.zip",
                             [](const httplib::Request&, httplib::Response& response) {
                                 // No length is announced: the body is 128 bytes in two 64-byte
                                 // writes, over the 100-byte limit that
                                 // APackOverTheSizeLimitIsRefused passes for this route.
                                 response.set_chunked_content_provider(
                                     "application/zip", [](std::size_t, httplib::DataSink& sink) {
                                         const std::string piece(64, 'z');
                                         sink.write(piece.data(), piece.size());
                                         sink.write(piece.data(), piece.size());
                                         sink.done();
                                         return true;
                                     });
                             });
        server_.start();
        client_ = build_http_client();
    }

    static void pack_description(const httplib::Request&, httplib::Response& response) {
        // Any hash field lets the description parse so the stage goes on to request the zip, where
        // the size check refuses it.
        response.set_content(R"({"hash": "énorme"})", "application/json");
    }

    // What the stage wrote to standard error.
    std::string sync(std::uint64_t size_limit = resource_pack_size_limit) {
        // Runs the stage against this test's server, with the default or a test-chosen size limit.
        return sync_with(server_.base_url(), size_limit);
    }

    std::string sync_with(const std::string& api_base,
                          std::uint64_t size_limit = resource_pack_size_limit) {
        ::testing::internal::CaptureStderr();
        // The token is sent as a bearer header to /resourcepack only;
        // ANewPackIsDownloadedMarkedAndActivated checks that the pack requests carry none.
        sync_resource_pack(*client_, game_.path(), api_base, "jeton-du-joueur", size_limit);
        return ::testing::internal::GetCapturedStderr();
    }

    // An installed pack, its marker and options that do not list it.
    void install_older_pack() {
        // The marker holds the SHA-1 of the zip's text, so the stage sees this copy as installed
        // and can compare it with the published hash.
        write_text(zip(), "ancien pack");
        write_text(marker(), sha1_hex("ancien pack"));
        write_text(options(), "lang:fr_fr\n");
    }

    void expect_older_pack_kept() const {
        // Both files must stay byte for byte, so a failed sync may neither replace the zip nor
        // rewrite the marker.
        EXPECT_EQ(read_text(zip()), "ancien pack");
        EXPECT_EQ(read_text(marker()), sha1_hex("ancien pack"));
    }

    std::size_t requests_to(std::string_view target) const {
        const auto received = api_.requests();
        return static_cast<std::size_t>(std::ranges::count_if(
            received, [target](const auto& request) { return request.target == target; }));
    }

    // Files of the resource packs folder, sorted.
    std::vector<std::string> pack_files() const {
        std::vector<std::string> names;
        // With the error code ignored, a missing resourcepacks folder yields an empty list, as
        // AFailedFirstDownloadWritesNothing expects.
        std::error_code ignored;
        for (const auto& file : fs::directory_iterator(zip().parent_path(), ignored)) {
            names.push_back(file.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }

    fs::path zip() const { return resource_pack_zip_path(game_.path()); }
    fs::path marker() const { return resource_pack_marker_path(game_.path()); }
    fs::path options() const { return game_.path() / "instance" / "options.txt"; }

    // The one line a failure that keeps the local copy writes to stderr, with the cause in
    // parentheses.
    static std::string not_synchronised(std::string_view error) {
        return "[resourcepack] pack non synchronisé (" + std::string(error) +
               "), copie locale conservée si elle existe\n";
    }

    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::CommunityApiStandin api_{server_};
    testing_support::TempFolder game_;
    // Empty until SetUp builds the client; it stays empty in a skipped test.
    std::optional<HttpClient> client_;
};

TEST_F(ResourcePackSyncTest, ANewPackIsDownloadedMarkedAndActivated) {
    // The returned hash is what the stage must copy into the marker.
    const std::string hash = api_.publish_resource_pack("PK pack v1");

    EXPECT_EQ(sync(), "");

    EXPECT_EQ(read_text(zip()), "PK pack v1");
    EXPECT_EQ(read_text(marker()), hash);
    EXPECT_EQ(read_text(options()), std::string(entry_line) + "\n");
    EXPECT_EQ(pack_files(), (std::vector<std::string>{".quorvel.sha1", "quorvel.zip"}));
    const auto received = api_.requests();
    // Exactly three requests in this order: the API for the URL, the description, then the zip.
    ASSERT_EQ(received.size(), 3U);
    EXPECT_EQ(received[0].target, "/resourcepack");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer jeton-du-joueur");
    EXPECT_EQ(received[1].target, "/packs/resourcepacks/quorvel.json");
    EXPECT_EQ(received[2].target, "/packs/resourcepacks/quorvel.zip");
    // Neither pack request may carry the player's token, unlike the API call.
    EXPECT_FALSE(received[1].header("Authorization").has_value());
    EXPECT_FALSE(received[2].header("Authorization").has_value());
}

TEST_F(ResourcePackSyncTest, ACurrentPackIsNotDownloadedAgain) {
    api_.publish_resource_pack("PK pack v1");
    ASSERT_EQ(sync(), "");
    // The second sync must re-add the entry even though the pack is current, and must normalise
    // the CRLF on the way.
    write_text(options(), "lang:fr_fr\r\n");

    EXPECT_EQ(sync(), "");

    EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.zip"), 1U);
    // The description is fetched on every sync to learn the current hash, but the zip only once.
    EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.json"), 2U);
    EXPECT_EQ(read_text(options()), "lang:fr_fr\n" + std::string(entry_line) + "\n");
}

TEST_F(ResourcePackSyncTest, APackNotMatchingItsMarkerIsDownloadedAgain) {
    struct Case {
        const char* name;
        void (*alter)(const fs::path& zip, const fs::path& marker);
    };
    const std::vector<Case> cases = {
        {"zip deleted by the player",
         [](const fs::path& zip, const fs::path&) { fs::remove(zip); }},
        {"marker deleted", [](const fs::path&, const fs::path& marker) { fs::remove(marker); }},
        {"marker with a line end",
         [](const fs::path&, const fs::path& marker) {
             // A trailing line end is enough to make the marker differ, so the marker is compared
             // exactly, not trimmed.
             write_text(marker, read_text(marker) + "\n");
         }},
        {"older marker", [](const fs::path&, const fs::path& marker) { write_text(marker, "0"); }},
    };
    const std::string hash = api_.publish_resource_pack("PK pack v2");
    // This first sync makes one download, so case i brings the count to i + 2; the "marker
    // deleted" case (i = 1), for instance, expects 3.
    ASSERT_EQ(sync(), "");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].alter(zip(), marker());

        EXPECT_EQ(sync(), "");

        EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.zip"), i + 2);
        EXPECT_EQ(read_text(zip()), "PK pack v2");
        EXPECT_EQ(read_text(marker()), hash);
    }
}

// An entry that is not a regular file in the marker's place (a link included, even to the right
// hash) reads at once as no marker: the pack is downloaded again, and the marker written in its
// place (a folder cannot be written over: the next sync tries again).
TEST_F(ResourcePackSyncTest, AMarkerThatIsNotAFileIsReadAsNoneAtOnce) {
    using testing_support::OddEntry;
    const std::string hash = api_.publish_resource_pack("PK pack v2");
    ASSERT_EQ(sync(), "");
    const testing_support::TempFolder elsewhere;
    const fs::path right_hash = elsewhere.path() / "hash";
    write_text(right_hash, hash);
    // Counts the first sync's download; each odd entry kind adds one.
    std::size_t downloads = 1;
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        fs::remove(marker());
        // Some kinds may not be creatable here; only a device node is allowed to be skipped.
        if (!testing_support::make_odd_entry(marker(), kind, right_hash)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        std::string errors;
        // The sync must return without waiting on whatever now stands in the marker's place.
        ASSERT_TRUE(testing_support::answers_at_once([&] { errors = sync(); }, marker()));

        EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.zip"), ++downloads);
        EXPECT_EQ(read_text(zip()), "PK pack v2");
        if (kind == OddEntry::folder) {
            // A folder cannot be replaced, so the marker write fails and its path and cause are
            // reported.
            EXPECT_TRUE(errors.starts_with("[resourcepack] pack non synchronisé (" +
                                           marker().string() + " : "))
                << errors;
        } else {
            EXPECT_EQ(errors, "");
            // Any link is replaced by a regular file, not written through.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker())));
            EXPECT_EQ(read_text(marker()), hash);
        }
    }
    // The file the link pointed to, holding the right hash, is left as it was.
    EXPECT_EQ(read_text(right_hash), hash);
}

// When the API gives no usable URL, the stage is silent and changes nothing, whatever went wrong
// with the reply.
TEST_F(ResourcePackSyncTest, WithoutAnAnswerFromTheApiNothingIsTouched) {
    struct Case {
        const char* name;
        standins::CannedReply reply;
    };
    const std::vector<Case> cases = {
        {"not found", {.status = 404, .body = R"({"error":"absent"})"}},
        {"server error", {.status = 500}},
        {"no url", {.body = R"({"autre": "https://ailleurs"})"}},
        {"null url", {.body = R"({"url": null})"}},
        {"url not a text", {.body = R"({"url": 3})"}},
        {"not JSON", {.body = "<html></html>"}},
        {"body cut short", {.body = R"({"url": "https://ailleurs/packs"})", .cut_body = true}},
    };
    api_.publish_resource_pack("PK pack v3");
    install_older_pack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides only the /resourcepack reply; the published pack stays in place for later
        // cases.
        api_.set_reply("/resourcepack", c.reply);

        EXPECT_EQ(sync(), "");

        expect_older_pack_kept();
        EXPECT_EQ(read_text(options()), "lang:fr_fr\n");
    }
    {
        SCOPED_TRACE("API unreachable");
        // A free loopback port has no listener, so the connection itself fails.
        const std::string unreachable =
            "https://127.0.0.1:" + std::to_string(testing_support::free_loopback_port());
        EXPECT_EQ(sync_with(unreachable), "");
        expect_older_pack_kept();
        EXPECT_EQ(read_text(options()), "lang:fr_fr\n");
    }
    // No case may reach the pack requests: every failure stops at the API step.
    EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.json"), 0U);
    EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.zip"), 0U);
}

// A description that cannot be read keeps the installed pack and still lists it in options.txt.
// The error text carries the HTTP status or the parser's message.
TEST_F(ResourcePackSyncTest, ADescriptionFailureKeepsAndStillActivatesTheInstalledPack) {
    struct Case {
        standins::CannedReply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{.status = 404}, "quorvel.json : HTTP 404 Not Found"},
        {{.body = R"({"size": 10})"}, "missing field `hash`"},
        {{.body = R"({"hash": "abc", "size": -1})"}, "invalid value: integer `-1`, expected u64"},
    };
    api_.publish_resource_pack("PK pack v3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Reinstalled each round because the previous round added the entry to options.txt.
        install_older_pack();
        api_.set_reply("/packs/resourcepacks/quorvel.json", c.reply);

        EXPECT_EQ(sync(), not_synchronised(c.error));

        expect_older_pack_kept();
        EXPECT_EQ(read_text(options()), "lang:fr_fr\n" + std::string(entry_line) + "\n");
    }
    EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.zip"), 0U);
}

TEST_F(ResourcePackSyncTest, AFailedDownloadNeverReplacesTheInstalledPack) {
    struct Case {
        const char* name;
        standins::CannedReply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"server error", {.status = 503}, "quorvel.zip : HTTP 503 Service Unavailable"},
        {"body cut short",
         {.body = std::string(4000, 'p'), .content_type = "application/zip", .cut_body = true},
         ""},
    };
    api_.publish_resource_pack("PK pack v3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_older_pack();
        api_.set_reply("/packs/resourcepacks/quorvel.zip", c.reply);

        const std::string err = sync();

        if (!c.error.empty()) {
            EXPECT_EQ(err, not_synchronised(c.error));
        } else {
            EXPECT_TRUE(err.starts_with("[resourcepack] pack non synchronisé (")) << err;
        }
        expect_older_pack_kept();
        // No temporary file may remain next to the pack after a failed download.
        EXPECT_EQ(pack_files(), (std::vector<std::string>{".quorvel.sha1", "quorvel.zip"}));
        EXPECT_EQ(read_text(options()), "lang:fr_fr\n" + std::string(entry_line) + "\n");
    }
}

TEST_F(ResourcePackSyncTest, AFailedFirstDownloadWritesNothing) {
    api_.publish_resource_pack("PK pack v3");
    // With no pack installed before, a failed download must create nothing at all.
    api_.set_reply("/packs/resourcepacks/quorvel.zip", {.status = 404});

    EXPECT_EQ(sync(), not_synchronised("quorvel.zip : HTTP 404 Not Found"));

    EXPECT_EQ(pack_files(), std::vector<std::string>{});
    // Options are never created, so activation comes only after a downloaded or existing pack.
    EXPECT_FALSE(fs::exists(options()));
}

TEST_F(ResourcePackSyncTest, APackOverTheSizeLimitIsRefused) {
    const std::string refused_line =
        not_synchronised("quorvel.zip : pack de plus de 512 Mo refusé");
    install_older_pack();

    // The URL is a base: the stage appends /resourcepacks/quorvel.json and quorvel.zip to it,
    // reaching the /huge routes set up in SetUp.
    api_.set_reply("/resourcepack", {.body = R"({"url": ")" + server_.url("/huge") + R"("})"});
    EXPECT_EQ(sync(), refused_line);
    expect_older_pack_kept();

    api_.set_reply("/resourcepack", {.body = R"({"url": ")" + server_.url("/chunked") + R"("})"});
    EXPECT_EQ(sync(100), not_synchronised("quorvel.zip : pack de plus de 100 octets refusé"));
    expect_older_pack_kept();

    api_.set_reply("/resourcepack", {.body = R"({"url": ")" + server_.url("/packs") + R"("})"});
    // A 101-byte pack against a 100-byte limit is refused, while the same pack with a 101-byte
    // limit is accepted, so the limit is the largest size taken.
    api_.publish_resource_pack(std::string(101, 'p'));
    EXPECT_EQ(sync(100), not_synchronised("quorvel.zip : pack de plus de 100 octets refusé"));
    expect_older_pack_kept();
    EXPECT_EQ(pack_files(), (std::vector<std::string>{".quorvel.sha1", "quorvel.zip"}));

    EXPECT_EQ(sync(101), "");
    EXPECT_EQ(read_text(zip()), std::string(101, 'p'));
}

TEST_F(ResourcePackSyncTest, OptionsThatAreNotUtf8TextAreLeftUntouched) {
    api_.publish_resource_pack("PK pack v1");
    // The lone \xe9 byte is not valid UTF-8, so the file must be left as it is rather than
    // rewritten.
    const std::string latin1 = "lang:fr_fr\nlastServer:caf\xe9\n";
    write_text(options(), latin1);

    const std::string err = sync();

    EXPECT_EQ(err, "[resourcepack] activation dans options.txt échouée : " + options().string() +
                       " : le fichier n'est pas du texte UTF-8\n");
    EXPECT_EQ(read_text(options()), latin1);
    // Activation failing does not undo the download.
    EXPECT_EQ(read_text(zip()), "PK pack v1");
}

TEST_F(ResourcePackSyncTest, UnreadableOptionsAreLeftUntouched) {
    api_.publish_resource_pack("PK pack v1");
    // A folder at options.txt's place makes reading it fail with the system's message.
    fs::create_directories(options());

    const std::string err = sync();

    EXPECT_EQ(err, "[resourcepack] activation dans options.txt échouée : " + options().string() +
                       " : Is a directory\n");
    EXPECT_TRUE(fs::is_directory(options()));
}

// Whatever stands in options.txt's place, the activation answers at once and leaves it as it is
// (a link the player made, and what it leads to, included), with a word in the launcher log.
TEST_F(ResourcePackSyncTest, OptionsThatAreNotAFileAreLeftAsTheyAreAtOnce) {
    using testing_support::OddEntry;
    api_.publish_resource_pack("PK pack v1");
    // The folder-outside entries link to holds a real options.txt, which must be unchanged at the
    // end.
    const testing_support::TempFolder elsewhere;
    const fs::path shared_options = elsewhere.path() / "options.txt";
    write_text(shared_options, "lang:fr_fr\n");
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        fs::remove_all(options(), ignored);
        // Cleared each round so launcher_texts holds only this sync's message.
        reset_launcher_log_for_tests();
        if (!testing_support::make_odd_entry(options(), kind, shared_options)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        // Recorded before the sync, to check that the entry's kind is unchanged after it.
        const fs::file_type type = fs::symlink_status(options()).type();
        std::string errors;
        ASSERT_TRUE(testing_support::answers_at_once([&] { errors = sync(); }, options()));

        EXPECT_TRUE(errors.starts_with(
            "[resourcepack] activation dans options.txt échouée : " + options().string() + " : "))
            << errors;
        EXPECT_EQ(fs::symlink_status(options()).type(), type);
        EXPECT_EQ(read_text(zip()), "PK pack v1");
        // Exactly one launcher log text per kind, naming the path and the entry's kind in French.
        EXPECT_EQ(testing_support::launcher_texts(),
                  std::vector<std::string>{"Pack de ressources non activé : " + options().string() +
                                           " est " + testing_support::odd_entry_french_name(kind) +
                                           ", laissé tel quel."});
    }
    EXPECT_EQ(read_text(shared_options), "lang:fr_fr\n");
}

TEST_F(ResourcePackSyncTest, AMarkerThatCannotBeWrittenLeavesTheZipForTheNextInstall) {
    const std::string hash = api_.publish_resource_pack("PK pack v1");
    // A folder at the marker's place makes writing the marker fail after the zip and options were
    // written.
    fs::create_directories(marker());

    const std::string err = sync();

    EXPECT_TRUE(
        err.starts_with("[resourcepack] pack non synchronisé (" + marker().string() + " : "))
        << err;
    EXPECT_EQ(read_text(zip()), "PK pack v1");
    EXPECT_EQ(read_text(options()), std::string(entry_line) + "\n");

    // Once the folder is gone, the missing marker makes the next sync download again and write it.
    fs::remove(marker());
    EXPECT_EQ(sync(), "");
    EXPECT_EQ(requests_to("/packs/resourcepacks/quorvel.zip"), 2U);
    EXPECT_EQ(read_text(marker()), hash);
}

} // namespace
} // namespace qv::game
