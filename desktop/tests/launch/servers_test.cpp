#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "launch/servers.hpp"
#include "standins/community_api.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::write_text;

// Nothing listens on port 1 of the loopback, so a request to this base fails; load_servers must
// then fall back to the cache.
constexpr std::string_view closed_api = "https://127.0.0.1:1";

Server server(std::string id, std::string address, std::string name = "Serveur") {
    // Fields are set by designation; the brace lists elsewhere give a Server in the order id,
    // name, address.
    return {.id = std::move(id), .name = std::move(name), .address = std::move(address)};
}

TEST(ServerFilter, KeepsOnlyIdsAndAddressesSafeOnACommandLine) {
    // 200 letters and 60 dots make 260 bytes, the longest address accepted below; one byte more is
    // refused.
    const std::string letters_and_dots_260 = std::string(200, 'a') + std::string(60, '.');
    struct Case {
        Server server;
        bool valid;
    };
    const std::vector<Case> cases = {
        {server("lobby", "10.0.0.4:25565"), true},
        {server("pvp", "Mc-Host.example.org"), true},
        {server("abcdefghijklmnop", "10.0.0.4"), true},   // 16 letters
        {server("abcdefghijklmnopq", "10.0.0.4"), false}, // 17 letters
        {server("a", letters_and_dots_260), true},
        {server("a", letters_and_dots_260 + "a"), false}, // 261 bytes
        {server("Lobby", "10.0.0.4"), false},
        {server("lobby-1", "10.0.0.4"), false},
        {server("lobby1", "10.0.0.4"), false},
        {server("", "10.0.0.4"), false},
        {server("caf\xc3\xa9", "10.0.0.4"), false},
        {server("lobby", ""), false},
        {server("lobby", "10.0.0.4 25565"), false},
        {server("lobby", "10.0.0.4/x"), false},
        {server("lobby", "h\xc3\xb4te.example"), false},
        {server("lobby", "a,b=c"), false},
        {server("lobby", "10.0.0.4", ""), true}, // the name is not checked
        {server("lobby", "10.0.0.4", "a,b=c:\xc3\x96"), true},
    };
    // Only id and address decide validity. Ids are lowercase ASCII letters up to 16 long;
    // uppercase, digits, hyphens, the empty id and non-ASCII are all refused.
    for (const auto& [candidate, valid] : cases) {
        EXPECT_EQ(is_valid_server(candidate), valid) << candidate.id << " " << candidate.address;
    }
}

class ServersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        server_.start();
        // Cleared so that load can expect the launcher log to stay empty.
        reset_launcher_log_for_tests();
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // The servers kept; neither standard error nor the launcher log may hear of it.
    std::vector<Server> load(std::string_view base = {}) {
        ::testing::internal::CaptureStderr();
        auto servers = load_servers(build_http_client(), base.empty() ? server_.base_url() : base,
                                    "jeton-du-joueur", game_.path());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(launcher_texts().empty());
        return servers;
    }

    void answer(int status, std::string body, bool cut_body = false) {
        api_.set_reply("/servers",
                       {.status = status, .body = std::move(body), .cut_body = cut_body});
    }

    std::filesystem::path cache() const { return game_.path() / "cache" / "servers.json"; }

    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::CommunityApiStandin api_{server_};
    testing_support::TempFolder game_;
};

TEST_F(ServersTest, AsksTheApiWithTheTokenAndCachesTheAnswerAsSent) {
    EXPECT_EQ(load(), (std::vector<Server>{{"lobby", "Lobby", "127.0.0.1:25565"},
                                           {"survie", "Survie 1.21", "127.0.0.1:25566"}}));
    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/servers");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer jeton-du-joueur");
    EXPECT_EQ(requests[0].body, "");

    // White space around the answer, unknown keys and dropped servers are kept in the cache as
    // they came; the kept servers stay in the community's order.
    const std::string body = "\n {\"motd\": 1, \"servers\": ["
                             "{\"id\": \"a\", \"name\": \"A b\", \"address\": \"10.0.0.4\"},"
                             "{\"id\": \"Lobby\", \"name\": \"x\", \"address\": \"10.0.0.9\"},"
                             "{\"id\": \"b\", \"name\": \"\xc3\x96\", \"address\": "
                             "\"10.0.0.5:25570\", \"players\": 3},"
                             "{\"id\": \"c\", \"name\": \"x\", \"address\": \"10.0.0.6/x\"}]}\t\n";
    answer(200, body);
    // "Lobby" (uppercase id) and "c" (slash in the address) are dropped; "a" and "b" are kept in
    // their original order.
    EXPECT_EQ(load(),
              (std::vector<Server>{{"a", "A b", "10.0.0.4"}, {"b", "\xc3\x96", "10.0.0.5:25570"}}));
    // The cache keeps the body byte for byte, including the leading and trailing white space.
    EXPECT_EQ(read_text(cache()), body);
}

TEST_F(ServersTest, AnEmptyListIsCachedAndGivesNoServer) {
    write_text(cache(), R"({"servers":[{"id":"old","name":"x","address":"10.0.0.1"}]})");
    answer(200, R"({"servers": []})");
    EXPECT_TRUE(load().empty());
    // An empty list is still a good answer, so it replaces the older cache.
    EXPECT_EQ(read_text(cache()), R"({"servers": []})");
}

// A request that fails falls back to the last good answer; an answer that arrived whole but is no
// list gives no server. Either way the cache stays byte for byte, and none is made without one.
TEST_F(ServersTest, AFailedRequestFallsBackToTheLastGoodAnswerAndAnUnreadableOneGivesNoServer) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool cut_body = false;
        bool unreachable = false;
        bool falls_back = false; // the request failed, rather than the answer being no list
    };
    // falls_back is set for failed requests: unreachable, non-2xx statuses, a cut body and a body
    // padded with 1 MiB. A body that arrived whole but cannot be read as a list gives no server at
    // all.
    const std::vector<Case> cases = {
        {"unreachable", 200, "", false, true, true},
        {"server error", 500, R"({"servers": []})", false, false, true},
        {"not found", 404, R"({"servers": []})", false, false, true},
        {"599", 599, R"({"servers": []})", false, false, true},
        {"body cut short", 200, R"({"servers": [], "padding": "0123456789"})", true, false, true},
        {"body over the cap", 200,
         R"({"servers": [], "padding": ")" + std::string(1024 * 1024, 'x') + "\"}", false, false,
         true},
        {"not JSON", 200, "<html>maintenance</html>"},
        {"empty body", 200, ""},
        {"something after the value", 200, R"({"servers": []} x)"},
        {"no servers key", 200, R"({"serveurs": []})"},
        {"servers not a list", 200, R"({"servers": {}})"},
        {"a server without its address", 200, R"({"servers": [{"id": "a", "name": "A"}]})"},
        {"a server with a number for id", 200,
         R"({"servers": [{"id": 1, "name": "A", "address": "10.0.0.4"}]})"},
        {"a key given twice", 200, R"({"servers": [], "servers": []})"},
    };
    const std::string good = R"({"servers": [{"id": "lobby", "name": "Lobby", )"
                             R"("address": "10.0.0.4"}, {"id": "X", "name": "", "address": "a"}]})";
    // The good cache yields only lobby: the second entry's uppercase id "X" is not valid.
    const std::vector<Server> cached{{"lobby", "Lobby", "10.0.0.4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.status, c.body, c.cut_body);
        const std::string base = c.unreachable ? std::string(closed_api) : server_.base_url();

        // With no cache, every case gives no server and leaves no cache file.
        std::filesystem::remove_all(game_.path() / "cache");
        EXPECT_TRUE(load(base).empty());
        EXPECT_FALSE(std::filesystem::exists(cache()));

        write_text(cache(), good);
        // With a good cache, only a failed request falls back to it; either way the cache stays
        // untouched.
        EXPECT_EQ(load(base), c.falls_back ? cached : std::vector<Server>{});
        EXPECT_EQ(read_text(cache()), good);
    }
}

TEST_F(ServersTest, AnUnreadableCacheGivesNoServer) {
    // Each damaged cache is read because closed_api makes the request fail. The file must stay as
    // it was, including the invalid byte.
    for (const std::string damaged : {"", "{", R"({"servers": [{"id": "a"}]})", "\xff"}) {
        write_text(cache(), damaged);
        EXPECT_TRUE(load(closed_api).empty());
        EXPECT_EQ(read_text(cache()), damaged);
    }
}

// An entry that is not a regular file in the cache's place (a link included, even to a good
// answer) is answered at once as no cache.
TEST_F(ServersTest, ACacheThatIsNotAFileGivesNoServerAtOnce) {
    using testing_support::OddEntry;
    const testing_support::TempFolder elsewhere;
    // A good answer elsewhere, used as the target when the odd entry is a link.
    const std::filesystem::path good = elsewhere.path() / "servers.json";
    write_text(good, R"({"servers": [{"id": "lobby", "name": "Lobby", "address": "10.0.0.4"}]})");
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::filesystem::remove_all(game_.path() / "cache");
        if (!testing_support::make_odd_entry(cache(), kind, good)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        // Started non-empty, so an empty result shows that load replaced it.
        std::vector<Server> servers{{"x", "X", "10.0.0.9"}};
        ASSERT_TRUE(testing_support::answers_at_once([&] { servers = load(closed_api); }, cache()));
        EXPECT_TRUE(servers.empty());
    }
}

TEST_F(ServersTest, TheCacheFolderIsMadeWithItsParents) {
    const std::filesystem::path game_dir = game_.path() / "deux" / "niveaux";
    // Two folder levels under the temp folder that do not exist yet; load_servers must create them
    // along with cache.
    const auto servers =
        load_servers(build_http_client(), server_.base_url(), "jeton-du-joueur", game_dir);
    EXPECT_EQ(servers.size(), 2U);
    EXPECT_TRUE(std::filesystem::is_regular_file(game_dir / "cache" / "servers.json"));
    // Nothing but the cache file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game_dir / "cache"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ServersTest, ACacheThatCannotBeWrittenIsNoFailure) {
    // A folder in place of the cache file: the rename over it fails.
    std::filesystem::create_directories(cache() / "occupied");
    // The servers are still returned when the cache write fails, and the folder is left in place.
    EXPECT_EQ(load().size(), 2U);
    EXPECT_TRUE(std::filesystem::is_directory(cache()));
}

} // namespace
} // namespace qv::game
