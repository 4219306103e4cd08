#include "build_config.hpp"
#include "core/http.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::inline core {
namespace {

using namespace std::chrono_literals;
using standins::StandinServer;
using standins::TestCertificateAuthority;
using Clock = std::chrono::steady_clock;

constexpr const char* ca_variable = "QUORVEL_TEST_CA_FILE";

HttpClient make_client(HttpClientProfile profile = {}) {
    auto client = HttpClient::create(std::move(profile));
    EXPECT_TRUE(client) << client.error().text;
    return *client;
}

// A loopback HTTPS stand-in whose certificate the clients trust through the test CA variable.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!build::test_build) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        ::setenv(ca_variable, ca_.ca_file().c_str(), 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    }
    void TearDown() override { ::unsetenv(ca_variable); }

    TestCertificateAuthority ca_;
    StandinServer server_{ca_};
};

TEST_F(HttpTest, EachClientSendsItsUserAgentOrNone) {
    server_.routes().Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.has_header("User-Agent") ? req.get_header_value("User-Agent")
                                                     : "(none)",
                        "text/plain");
    });
    server_.start();

    auto sign_in = sign_in_http_client();
    ASSERT_TRUE(sign_in) << sign_in.error().text;
    const std::vector<std::pair<HttpClient, std::string>> cases = {
        {build_http_client(), "QuorvelPortal/1.12.3"},
        {*sign_in, "(none)"},
        {picture_http_client(), "(none)"},
        {content_http_client(), "(none)"},
    };
    for (const auto& [client, expected] : cases) {
        auto response = client.send(HttpRequest::get(server_.url("/agent")));
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->body, expected);
    }
}

TEST(HttpClientProfiles, HaveTheirLimits) {
    struct Case {
        const char* name;
        HttpClientProfile profile;
        HttpClientProfile expected;
    };
    const std::vector<Case> cases = {
        {"shared",
         build_http_client().profile(),
         {.user_agent = "QuorvelPortal/1.12.3", .connect_timeout = 15s, .idle_timeout = 60s}},
        {"sign-in", sign_in_http_client()->profile(), {.total_timeout = 20s}},
        {"picture", picture_http_client().profile(), {.total_timeout = 3s}},
        {"content", content_http_client().profile(), {.connect_timeout = 15s, .idle_timeout = 60s}},
    };
    for (const auto& [name, profile, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(profile.user_agent, expected.user_agent);
        EXPECT_EQ(profile.connect_timeout, expected.connect_timeout);
        EXPECT_EQ(profile.idle_timeout, expected.idle_timeout);
        EXPECT_EQ(profile.total_timeout, expected.total_timeout);
        EXPECT_TRUE(profile.follow_redirects);
    }
}

TEST_F(HttpTest, JsonPostCarriesBodyTypeAndBearer) {
    server_.routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_header("X-Request-Id", "7");
        res.set_content(dump_compact(json{{"authorization", req.get_header_value("Authorization")},
                                          {"type", req.get_header_value("Content-Type")},
                                          {"body", req.body}}),
                        "application/json");
    });
    server_.start();

    HttpRequest request = HttpRequest::post(server_.url("/echo"));
    request.set_json_body(json{{"name", "Élodie"}, {"n", 3}});
    request.bearer_token = "abc.def";
    auto response = build_http_client().send(request);

    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 201);
    EXPECT_TRUE(response->is_success());
    EXPECT_EQ(response->headers.get("x-request-id"), "7");
    EXPECT_EQ(response->headers.get("X-REQUEST-ID"), "7");
    EXPECT_FALSE(response->headers.contains("X-Missing"));
    EXPECT_EQ(parse_json_strict(response->body).value(),
              (json{{"authorization", "Bearer abc.def"},
                    {"type", "application/json"},
                    {"body", R"({"name":"Élodie","n":3})"}}));
}

TEST_F(HttpTest, EachMethodReachesTheServerWithItsBody) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " [" + req.body + "] " + req.get_header_value("Content-Type"),
                        "text/plain");
    };
    server_.routes()
        .Get("/m", echo)
        .Post("/m", echo)
        .Put("/m", echo)
        .Patch("/m", echo)
        .Delete("/m", echo);
    server_.start();

    struct Case {
        HttpMethod method;
        std::optional<std::string> body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {HttpMethod::get, std::nullopt, "GET [] "},
        {HttpMethod::head, std::nullopt, ""},
        {HttpMethod::post, std::nullopt, "POST [] "},
        {HttpMethod::post, "a=1", "POST [a=1] "},
        {HttpMethod::put, "put", "PUT [put] "},
        {HttpMethod::patch, "patch", "PATCH [patch] "},
        {HttpMethod::delete_, std::nullopt, "DELETE [] "},
    };
    const HttpClient client = build_http_client();
    for (const auto& [method, body, expected] : cases) {
        SCOPED_TRACE(std::string(method_text(method)) + " " + body.value_or("-"));
        HttpRequest request = HttpRequest::get(server_.url("/m"));
        request.method = method;
        request.body = body;
        auto response = client.send(request);
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, expected);
    }
}

TEST_F(HttpTest, ErrorStatusIsAResponse) {
    server_.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("down for maintenance", "text/plain");
    });
    server_.start();

    auto response = build_http_client().send(HttpRequest::get(server_.url("/gone?x=1")));

    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 503);
    EXPECT_FALSE(response->is_success());
    EXPECT_EQ(response->body, "down for maintenance");
}

TEST_F(HttpTest, MalformedRequestsAreRefusedBeforeSending) {
    std::atomic<int> reached = 0;
    server_.routes().Get("/x", [&](const httplib::Request&, httplib::Response&) { ++reached; });
    server_.start();

    struct Case {
        const char* name;
        HttpRequest request;
    };
    HttpRequest injected_token = HttpRequest::get(server_.url("/x"));
    injected_token.bearer_token = "token\r\nX-Admin: 1";
    HttpRequest injected_value = HttpRequest::get(server_.url("/x"));
    injected_value.headers.add("X-Note", "a\nb");
    HttpRequest bad_name = HttpRequest::get(server_.url("/x"));
    bad_name.headers.add("X Note", "a");
    const std::vector<Case> cases = {
        {"line break in the bearer token", injected_token},
        {"line break in a value", injected_value},
        {"space in a name", bad_name},
        {"file address", HttpRequest::get("file:///etc/hostname")},
        {"no scheme", HttpRequest::get("not a url")},
    };
    const HttpClient client = build_http_client();
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        auto response = client.send(request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, HttpErrorKind::other) << response.error().text;
    }
    EXPECT_EQ(reached, 0);
}

TEST_F(HttpTest, ServerCertificateOutsideTheTrustedSetIsRefused) {
    server_.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    server_.start();
    const TestCertificateAuthority other_ca;

    for (const char* trusted : {other_ca.ca_file().c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(trusted != nullptr ? "another test CA" : "system store only");
        if (trusted != nullptr) {
            ::setenv(ca_variable, trusted, 1);
        } else {
            ::unsetenv(ca_variable);
        }
        auto response = build_http_client().send(HttpRequest::get(server_.url("/x")));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, HttpErrorKind::tls) << response.error().text;
    }
}

// The system's certificates are parsed once and shared by every connection: the extra anchors of
// one client never reach another's connections.
TEST_F(HttpTest, EachClientTrustsItsOwnAnchorsOnly) {
    server_.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    server_.start();
    const HttpClient trusting = build_http_client();
    ASSERT_TRUE(trusting.send(HttpRequest::get(server_.url("/x"))).has_value());

    const TestCertificateAuthority other_ca;
    ::setenv(ca_variable, other_ca.ca_file().c_str(), 1);
    for (const HttpClient& other : {build_http_client(), content_http_client()}) {
        auto refused = other.send(HttpRequest::get(server_.url("/x")));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, HttpErrorKind::tls) << refused.error().text;
    }
    ::unsetenv(ca_variable);
    auto plain = build_http_client().send(HttpRequest::get(server_.url("/x")));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind, HttpErrorKind::tls) << plain.error().text;

    // New connections of the first client still trust its anchor.
    const HttpClient again = trusting;
    constexpr int senders = 4;
    std::vector<std::thread> threads;
    threads.reserve(senders);
    std::atomic<int> answered{0};
    for (int i = 0; i < senders; ++i) {
        threads.emplace_back([&] {
            if (auto response = again.send(HttpRequest::get(server_.url("/x")));
                response && response->body == "secret") {
                ++answered;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answered.load(), senders);
}

TEST_F(HttpTest, UnreadableTestCaFileMeansNoClient) {
    const std::string not_pem = (std::filesystem::path(ca_.ca_file()).parent_path() / "junk.pem");
    std::ofstream(not_pem) << "not a certificate\n";

    for (const std::string& path : {not_pem, not_pem + ".missing"}) {
        ::setenv(ca_variable, path.c_str(), 1);
        auto client = HttpClient::create({});
        ASSERT_FALSE(client);
        EXPECT_NE(client.error().text.find(path), std::string::npos) << client.error().text;
    }
}

TEST_F(HttpTest, RedirectIsFollowedAndAuthorizationStaysOnItsHost) {
    // The port is known once started, so the targets are made when the redirect is served.
    server_.routes()
        .Get("/same",
             [this](const httplib::Request&, httplib::Response& res) {
                 res.set_redirect(server_.url("/target"), 302);
             })
        .Get("/other",
             [this](const httplib::Request&, httplib::Response& res) {
                 res.set_redirect("https://localhost:" + std::to_string(server_.port()) + "/target",
                                  307);
             })
        .Get("/target", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.has_header("Authorization") ? req.get_header_value("Authorization")
                                                            : "(none)",
                            "text/plain");
        });
    server_.start();

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/same", "Bearer t0k"},
        {"/other", "(none)"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        HttpRequest request = HttpRequest::get(server_.url(path));
        request.bearer_token = "t0k";
        auto response = build_http_client().send(request);
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, expected);
    }
}

TEST_F(HttpTest, SilenceLongerThanTheIdleLimitCutsTheTransfer) {
    server_.routes().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 return sink.write("part", 4);
                                             }
                                             if (!server_.pause(10s)) {
                                                 return false;
                                             }
                                             sink.done();
                                             return true;
                                         });
    });
    server_.start();

    std::string received;
    const auto start = Clock::now();
    auto head = make_client({.idle_timeout = 1s})
                    .send_streaming(HttpRequest::get(server_.url("/stall")), {},
                                    [&](std::string_view chunk) {
                                        received += chunk;
                                        return true;
                                    });
    const auto elapsed = Clock::now() - start;

    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().kind, HttpErrorKind::timeout);
    EXPECT_EQ(head.error().text, "GET " + server_.url("/stall") + ": no data received for 1 s");
    EXPECT_EQ(received, "part");
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, 5s);
}

TEST_F(HttpTest, SlowButSteadyTransferOutlastsTheIdleLimitButNotTheTotalOneNorASpeedFloor) {
    // Ten pieces 300 ms apart: three seconds in all, never silent for a whole second.
    server_.routes().Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                             if (!server_.pause(300ms)) {
                                                 return false;
                                             }
                                             if (offset == 10) {
                                                 sink.done();
                                                 return true;
                                             }
                                             const char digit = static_cast<char>('0' + offset);
                                             return sink.write(&digit, 1);
                                         });
    });
    server_.start();

    auto steady = make_client({.idle_timeout = 1s}).send(HttpRequest::get(server_.url("/trickle")));
    ASSERT_TRUE(steady) << steady.error().text;
    EXPECT_EQ(steady->body, "0123456789");

    auto bounded =
        make_client({.total_timeout = 1s}).send(HttpRequest::get(server_.url("/trickle")));
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().kind, HttpErrorKind::timeout) << bounded.error().text;

    // A request's own limit stands in for the client's.
    HttpRequest limited = HttpRequest::get(server_.url("/trickle"));
    limited.total_timeout = 1s;
    auto bounded_request = make_client({.idle_timeout = 1s}).send(limited);
    ASSERT_FALSE(bounded_request);
    EXPECT_EQ(bounded_request.error().kind, HttpErrorKind::timeout) << bounded_request.error().text;

    // About three bytes a second: under a floor of 100 for a second, over a floor of 1.
    HttpRequest floored = HttpRequest::get(server_.url("/trickle"));
    floored.speed_floor = HttpSpeedFloor{.bytes_per_second = 100, .window = 1s};
    auto too_slow = make_client({.idle_timeout = 1s}).send(floored);
    ASSERT_FALSE(too_slow);
    EXPECT_EQ(too_slow.error().kind, HttpErrorKind::timeout) << too_slow.error().text;
    floored.speed_floor = HttpSpeedFloor{.bytes_per_second = 1, .window = 1s};
    auto fast_enough = make_client({.idle_timeout = 1s}).send(floored);
    ASSERT_TRUE(fast_enough) << fast_enough.error().text;
    EXPECT_EQ(fast_enough->body, "0123456789");
}

TEST_F(HttpTest, StreamingGivesTheHeadFirstThenTheBodyAndCanStop) {
    const std::string payload(256 * 1024, 'q');
    server_.routes().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Hash", "abc");
        res.set_content(payload, "application/octet-stream");
    });
    server_.start();
    const HttpClient client = build_http_client();
    const HttpRequest request = HttpRequest::get(server_.url("/file"));

    std::vector<std::string> events;
    size_t size = 0;
    auto head = client.send_streaming(
        request,
        [&](const HttpResponseHead& h) {
            events.push_back("head " + std::to_string(h.status) + " " +
                             std::string(h.headers.get("x-hash").value_or("?")));
            return true;
        },
        [&](std::string_view chunk) {
            if (size == 0) {
                events.emplace_back("body");
            }
            size += chunk.size();
            return true;
        });
    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 abc", "body"}));
    EXPECT_EQ(size, payload.size());

    int chunks = 0;
    auto stopped_in_body =
        client.send_streaming(request, {}, [&](std::string_view) { return ++chunks < 2; });
    ASSERT_FALSE(stopped_in_body);
    EXPECT_EQ(stopped_in_body.error().kind, HttpErrorKind::aborted);
    EXPECT_EQ(chunks, 2);

    bool body_seen = false;
    auto stopped_at_head = client.send_streaming(
        request, [](const HttpResponseHead&) { return false; },
        [&](std::string_view) { return body_seen = true; });
    ASSERT_FALSE(stopped_at_head);
    EXPECT_EQ(stopped_at_head.error().kind, HttpErrorKind::aborted);
    EXPECT_FALSE(body_seen);
}

TEST_F(HttpTest, RepliesLongerThanTheCapFail) {
    ASSERT_EQ(max_reply_body_bytes, 32u * 1024 * 1024);
    const std::string at_cap(max_reply_body_bytes, 'c');
    const std::string over_cap(max_reply_body_bytes + 1024 * 1024, 'o'); // 33 MiB
    std::atomic<std::size_t> announced_written = 0;
    server_.routes()
        .Get("/at-cap",
             [&](const httplib::Request&, httplib::Response& res) {
                 res.set_content(at_cap, "application/octet-stream");
             })
        .Get("/unannounced",
             [&](const httplib::Request&, httplib::Response& res) {
                 res.set_chunked_content_provider(
                     "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                         if (offset == over_cap.size()) {
                             sink.done();
                             return true;
                         }
                         const size_t piece = std::min<size_t>(64 * 1024, over_cap.size() - offset);
                         return sink.write(over_cap.data() + offset, piece);
                     });
             })
        // The head and a first kilobyte go out at once, the rest only after a long stall.
        .Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(over_cap.size(), "application/octet-stream",
                                     [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset > 0 && !server_.pause(10s)) {
                                             return false;
                                         }
                                         const size_t piece = offset == 0 ? 1024 : length;
                                         announced_written += piece;
                                         return sink.write(over_cap.data() + offset, piece);
                                     });
        });
    server_.start();
    const HttpClient client = build_http_client();

    auto whole = client.send(HttpRequest::get(server_.url("/at-cap")));
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->body.size(), max_reply_body_bytes);

    std::optional<int> status;
    auto unannounced = client.send(HttpRequest::get(server_.url("/unannounced?k=secret")),
                                   [&status](const HttpResponseHead& head) {
                                       status = head.status;
                                       return true;
                                   });
    ASSERT_FALSE(unannounced);
    EXPECT_EQ(unannounced.error().kind, HttpErrorKind::too_large);
    EXPECT_EQ(unannounced.error().text,
              "GET " + server_.url("/unannounced") + ": reply longer than 33554432 bytes");
    EXPECT_EQ(status, 200);

    auto announced = client.send(HttpRequest::get(server_.url("/announced")));
    ASSERT_FALSE(announced);
    EXPECT_EQ(announced.error().kind, HttpErrorKind::too_large);
    EXPECT_EQ(announced.error().text, "GET " + server_.url("/announced") +
                                          ": reply announced at 34603008 bytes, longer than "
                                          "33554432 bytes");
    // Refused on its head: the server was still holding the rest of the body back.
    EXPECT_EQ(announced_written, 1024u);

    // A HEAD reply announces a body it does not carry.
    HttpRequest head = HttpRequest::get(server_.url("/announced"));
    head.method = HttpMethod::head;
    auto headed = client.send(head);
    ASSERT_TRUE(headed) << headed.error().text;
    EXPECT_EQ(headed->headers.content_length(), over_cap.size());
    server_.stop();
}

// A caller that expects a small record reads no more than it asked for, announced or not.
TEST_F(HttpTest, ACallerMayCapTheBodyLower) {
    const std::string ten(10, 't');
    server_.routes()
        .Get("/announced", [&](const httplib::Request&,
                               httplib::Response& res) { res.set_content(ten, "text/plain"); })
        .Get("/unannounced", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [&](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == ten.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(ten.data() + offset, 1);
                                             });
        });
    server_.start();
    const HttpClient client = build_http_client();
    for (const char* path : {"/announced", "/unannounced"}) {
        SCOPED_TRACE(path);
        auto whole = client.send(HttpRequest::get(server_.url(path)), {}, 10);
        ASSERT_TRUE(whole) << whole.error().text;
        EXPECT_EQ(whole->body, ten);

        auto over = client.send(HttpRequest::get(server_.url(path)), {}, 9);
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().kind, HttpErrorKind::too_large);
    }
    EXPECT_EQ(client.send(HttpRequest::get(server_.url("/announced")), {}, 9).error().text,
              "GET " + server_.url("/announced") +
                  ": reply announced at 10 bytes, longer than 9 bytes");
    EXPECT_EQ(client.send(HttpRequest::get(server_.url("/unannounced")), {}, 9).error().text,
              "GET " + server_.url("/unannounced") + ": reply longer than 9 bytes");
    server_.stop();
}

TEST(HttpHeaders, ContentLengthIsAPlainDecimalNumber) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"34603008", 34603008},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"12 34", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        HttpHeaders headers;
        headers.add("content-length", value);
        EXPECT_EQ(headers.content_length(), expected);
    }
    EXPECT_EQ(HttpHeaders().content_length(), std::nullopt);
}

TEST_F(HttpTest, OneClientServesSeveralThreadsAtOnce) {
    server_.routes().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.matches[1].str(), "text/plain");
    });
    server_.start();
    const HttpClient client = build_http_client();

    std::vector<std::string> bodies(4 * 5);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (size_t i = t * 5; i < t * 5 + 5; ++i) {
                    auto response =
                        client.send(HttpRequest::get(server_.url("/n/" + std::to_string(i))));
                    bodies[i] = response ? response->body : response.error().text;
                }
            });
        }
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(bodies[i], std::to_string(i));
    }
}

TEST(HttpConnect, RefusedConnectionIsAConnectError) {
    // A bound socket that never listens: the port is ours and every connection is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    auto response = build_http_client().send(HttpRequest::get(url + "?token=secret"));
    ::close(fd);

    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::connect);
    EXPECT_TRUE(response.error().text.starts_with("GET " + url + ": ")) << response.error().text;
    EXPECT_EQ(response.error().text.find("secret"), std::string::npos);
}

TEST(HttpErrors, BecomeNetworkCommandErrors) {
    const CommandError error =
        network_error_from_http(HttpError{HttpErrorKind::timeout, "GET https://x/: slow"});
    EXPECT_EQ(error, network_error("GET https://x/: slow"));
    EXPECT_EQ(error.kind, CommandErrorKind::network);
}

} // namespace
} // namespace qv::inline core
