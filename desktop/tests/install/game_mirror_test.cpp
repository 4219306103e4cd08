#include "build_config.hpp"
#include "core/http.hpp"
#include "standins/game_mirror.hpp"
#include "support/standin_trust.hpp"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using standins::MirrorReply;
using testing::ElementsAre;

class GameMirrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // When the CA cannot be trusted the test is skipped, and GTEST_SKIP returns before any
        // file is put.
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        mirror_.put("/a/one.jar", std::string(200'000, 'x'));
        mirror_.put_all({{"/two.bin", "2"}, {"/empty", ""}});
    }

    // On a transport failure this records a test failure and returns a default HttpResponse, so
    // later checks compare against empty fields instead of aborting.
    HttpResponse get(const std::string& path) {
        auto response = client().send(HttpRequest::get(server_.url(path)));
        EXPECT_TRUE(response.has_value()) << response.error().text;
        return response.value_or(HttpResponse{});
    }

    // Made after SetUp, so that it trusts this test's CA.
    const HttpClient& client() {
        if (!client_) {
            // Created with default options and only on first call; `.value()` assumes creation
            // succeeds.
            client_ = HttpClient::create({}).value();
        }
        return *client_;
    }

    // Declaration order is construction order: the server needs the CA and the mirror needs the
    // server.
    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::GameMirror mirror_{server_};
    std::optional<HttpClient> client_;
};

TEST_F(GameMirrorTest, ServesFilesAndCountsRequests) {
    server_.start();
    EXPECT_EQ(get("/a/one.jar").body, std::string(200'000, 'x'));
    EXPECT_EQ(get("/two.bin").body, "2");
    EXPECT_EQ(get("/empty").status, 200);
    EXPECT_EQ(get("/missing").status, 404);
    // Replacing a file while the server runs changes the very next reply.
    mirror_.put("/two.bin", "deux");
    EXPECT_EQ(get("/two.bin").body, "deux");

    // Every request is recorded in arrival order, including the 404 for a path the mirror does not
    // hold.
    EXPECT_THAT(mirror_.requested_paths(),
                ElementsAre("/a/one.jar", "/two.bin", "/empty", "/missing", "/two.bin"));
    EXPECT_EQ(mirror_.requests_to("/two.bin"), 2u);
    EXPECT_EQ(mirror_.requests_to("/other"), 0u);
    mirror_.clear_requests();
    EXPECT_TRUE(mirror_.requested_paths().empty());
}

TEST_F(GameMirrorTest, ScriptedRepliesComeFirstInOrder) {
    // Scripted replies for a path are used one per request, in order, before the stored file is
    // served again.
    mirror_.script("/two.bin", {{.status = 404}, {.status = 500, .body = "panne"}});
    mirror_.script("/a/one.jar", {{.body = std::string(1000, 'y'), .cut_body = true}});
    server_.start();
    EXPECT_EQ(get("/two.bin").status, 404);
    const HttpResponse failed = get("/two.bin");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "panne");
    EXPECT_EQ(get("/two.bin").body, "2");

    std::string received;
    auto cut = client().send_streaming(HttpRequest::get(server_.url("/a/one.jar")), {},
                                       [&](std::string_view chunk) {
                                           received.append(chunk);
                                           return true;
                                       });
    // The client reports no value when the body stops short of what was announced; the test
    // expects 500 of the 1000 bytes to arrive first.
    EXPECT_FALSE(cut.has_value());
    EXPECT_EQ(received, std::string(500, 'y'));
    // With its script used up, the path serves the full stored file again.
    EXPECT_EQ(get("/a/one.jar").body.size(), 200'000u);
}

TEST_F(GameMirrorTest, UnannouncedAndRepeatedBodiesAndTheBytesSentOfEach) {
    const std::string piece(1000, 'r');
    // The second reply repeats the 1000-byte piece up to 5500 bytes: five whole pieces and 500
    // bytes of a sixth.
    mirror_.script("/two.bin", {{.body = "sans longueur", .unannounced_length = true},
                                {.body = piece, .repeat_up_to = 5500}});
    server_.start();

    struct Received {
        std::optional<std::string> length;
        std::string body;
        bool complete = false;
    };
    // Records the Content-Length header only when present and keeps every chunk; `complete` is
    // whether the streaming send returned a value.
    auto receive = [this] {
        Received received;
        const auto head = client().send_streaming(
            HttpRequest::get(server_.url("/two.bin")),
            [&](const HttpResponseHead& h) {
                if (const auto field = h.headers.get("Content-Length")) {
                    received.length = std::string(*field);
                }
                return true;
            },
            [&](std::string_view chunk) {
                received.body.append(chunk);
                return true;
            });
        received.complete = head.has_value();
        return received;
    };
    const Received unannounced = receive();
    EXPECT_TRUE(unannounced.complete);
    EXPECT_EQ(unannounced.length, std::nullopt);
    EXPECT_EQ(unannounced.body, "sans longueur");
    const Received repeated = receive();
    // The test expects this send to fail even though all 5500 bytes arrive.
    EXPECT_FALSE(repeated.complete);
    EXPECT_EQ(repeated.length, std::nullopt);
    EXPECT_EQ(repeated.body, std::string(5500, 'r'));
    const Received plain = receive();
    EXPECT_EQ(plain.length, "1");
    EXPECT_EQ(plain.body, "2");

    // One entry per request to the path, in order: the 13 bytes of "sans longueur", 5500, then the
    // stored "2".
    EXPECT_THAT(mirror_.body_bytes_sent("/two.bin"), ElementsAre(13u, 5500u, 1u));
    EXPECT_THAT(mirror_.body_bytes_sent("/a/one.jar"), testing::IsEmpty());
}

TEST_F(GameMirrorTest, RecordsHeadersAndPeakOfBodiesSentAtOnce) {
    // The mirror holds bodies until five are pending, so all five clients should be counted as
    // sending at once.
    mirror_.hold_bodies_until(5);
    server_.start();
    std::vector<std::jthread> clients;
    clients.reserve(5);
    for (int i = 0; i < 5; ++i) {
        clients.emplace_back([this] {
            HttpRequest request = HttpRequest::get(server_.url("/two.bin"));
            request.bearer_token = "jeton";
            // Each thread builds its own client.
            const HttpClient client = HttpClient::create({}).value();
            EXPECT_EQ(client.send(request)->body, "2");
        });
    }
    // Clearing the vector joins every jthread, so all requests have finished before the checks.
    clients.clear();
    EXPECT_EQ(mirror_.peak_concurrent_bodies(), 5u);
    // The bearer token reaches the mirror as an Authorization header with a "Bearer " prefix.
    EXPECT_EQ(mirror_.last_header("/two.bin", "Authorization"), "Bearer jeton");
    EXPECT_EQ(mirror_.last_header("/two.bin", "X-Absent"), std::nullopt);
}

} // namespace
} // namespace qv::game
