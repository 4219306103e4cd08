#include "core/http.hpp"
#include "support/community_api_fixture.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::portal {
namespace {

using namespace std::chrono_literals;
using testing_support::CommunityApiTest;
using testing_support::invalid_session_failure;
using testing_support::network_failure;
using Clock = std::chrono::steady_clock;

class PortalRequest : public CommunityApiTest {};

// Which commands carry the signed-in player's token, and what each does without a session.
TEST_F(PortalRequest, SendsTheBearerTokenOnlyWhereItIsDue) {
    struct Case {
        const char* command;
        json args;
        const char* target;
        bool bearer_when_signed_in;
        bool needs_session;
    };
    const std::string uuid = "5b2e8c71-d4a6-4b39-8f10-2c7e9d3a6f58";
    // The winners command adds limit=5 to its target. The profile command places the uuid argument
    // as the path segment after /players/.
    const std::vector<Case> cases = {
        {"get_articles", json::object(), "/articles", true, false},
        {"get_article", {{"slug", "season-5"}}, "/articles/season-5", true, false},
        {"get_feed", json::object(), "/feed", false, false},
        {"get_login_images", json::object(), "/login-images", false, false},
        {"get_welcome_image", json::object(), "/welcome-image", false, false},
        {"get_latest_winners", json::object(), "/seasons/latest-winners?limit=5", true, true},
        {"get_quorvel_profile",
         {{"uuid", uuid}},
         "/players/5b2e8c71-d4a6-4b39-8f10-2c7e9d3a6f58",
         true,
         true},
    };
    const std::string token = "eyJhbGciOiJIUzI1NiJ9.secret-minecraft-token";
    // The anonymous pass must come first, because sign_in is never undone and the second pass runs
    // with the session still open.
    for (const bool signed_in : {false, true}) {
        if (signed_in) {
            sign_in(token);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.command) + (signed_in ? " signed in" : " anonymous"));
            // The request count taken before the call tells whether this command sent nothing or
            // exactly one new request.
            const std::size_t before = api_.requests().size();
            const auto [answer, errors] = call_capturing(c.command, c.args);
            const auto requests = api_.requests();
            // The token must never appear in standard error, whether the call succeeds or fails.
            EXPECT_EQ(errors.find(token), std::string::npos);
            // Without a session these commands answer invalid_session_failure, write one fixed
            // line, and send no request at all.
            if (c.needs_session && !signed_in) {
                EXPECT_EQ(answer.value, invalid_session_failure);
                EXPECT_EQ(errors,
                          "[auth] session locale invalide: aucune session Minecraft en mémoire\n");
                EXPECT_EQ(requests.size(), before);
                continue;
            }
            EXPECT_TRUE(answer.resolved) << answer.value << errors;
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().method, "GET");
            EXPECT_EQ(requests.back().target, c.target);
            const auto authorization = requests.back().header("Authorization");
            if (signed_in && c.bearer_when_signed_in) {
                EXPECT_EQ(authorization, "Bearer " + token);
            } else {
                EXPECT_EQ(authorization, std::nullopt);
            }
            // No User-Agent header is sent on any of these requests.
            EXPECT_EQ(requests.back().header("User-Agent"), std::nullopt);
        }
    }
}

// What standard error receives for each failure; the page always gets the same fixed answer.
TEST_F(PortalRequest, ReportsEachFailureWithItsDetail) {
    struct Case {
        const char* name;
        const char* command;
        json args;
        const char* path;
        standins::CannedReply reply;
        // When `whole` is false, only the beginning of the line is pinned, because the rest comes
        // from the reading or transport error.
        std::string detail; // the whole line, or its beginning when `whole` is false
        bool whole = true;
    };
    const std::string page = "<!doctype html>\n<html><body><h1>Introuvable</h1>\n</body></html>";
    // This is valid JSON padded with spaces until it is longer than max_reply_body_bytes, so only
    // its size can make it fail.
    const std::string oversize_feed = R"({"items":[]})" + std::string(max_reply_body_bytes, ' ');
    // A non-2xx reply logs status, reason phrase, path and body. A status with no known phrase
    // shows "<unknown status code>", and an unreadable or oversized error body leaves the text
    // after the colon empty. countView false shows up as ?view=0 on the logged path. A 2xx failure
    // instead names the full GET address, and an oversized one reports the announced size against
    // the cap of 33554432.
    const std::vector<Case> cases = {
        {"HTML 404, view not counted",
         "get_article",
         {{"slug", "absent"}, {"countView", false}},
         "/articles/absent",
         {.status = 404, .body = page, .content_type = "text/html"},
         "API Quorvel a répondu 404 Not Found sur /articles/absent?view=0: " + page},
        {"503 of a picture request within the limit",
         "get_login_images",
         json::object(),
         "/login-images",
         {.status = 503, .body = "maintenance", .content_type = "text/plain"},
         "API Quorvel a répondu 503 Service Unavailable sur /login-images: maintenance"},
        {"status without a reason phrase",
         "get_feed",
         json::object(),
         "/feed",
         {.status = 599, .body = ""},
         "API Quorvel a répondu 599 <unknown status code> sur /feed: "},
        {"500 whose body cannot be read",
         "get_feed",
         json::object(),
         "/feed",
         {.status = 500, .body = "une erreur interne est survenue", .cut_body = true},
         "API Quorvel a répondu 500 Internal Server Error sur /feed: "},
        {"2xx whose body cannot be read",
         "get_articles",
         json::object(),
         "/articles",
         {.status = 200, .body = R"({"articles":[]})", .cut_body = true},
         "réponse API Quorvel inattendue: GET " + base() + "/articles: ",
         false},
        {"2xx longer than the cap, valid JSON all the same",
         "get_feed",
         json::object(),
         "/feed",
         {.status = 200, .body = oversize_feed},
         "réponse API Quorvel inattendue: GET " + base() + "/feed: reply announced at " +
             std::to_string(oversize_feed.size()) + " bytes, longer than 33554432 bytes"},
        {"500 longer than the cap",
         "get_feed",
         json::object(),
         "/feed",
         {.status = 500, .body = oversize_feed},
         "API Quorvel a répondu 500 Internal Server Error sur /feed: "},
        {"2xx with an empty body",
         "get_welcome_image",
         json::object(),
         "/welcome-image",
         {.status = 204},
         "réponse API Quorvel inattendue: ",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api_.set_reply(c.path, c.reply);
        const auto [answer, errors] = call_capturing(c.command, c.args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, network_failure);
        const std::string line = "[auth] erreur réseau: " + c.detail;
        if (c.whole) {
            EXPECT_EQ(errors, line + "\n");
        } else {
            EXPECT_TRUE(errors.starts_with(line)) << errors;
        }
    }
}

TEST_F(PortalRequest, UnreachableApi) {
    std::string closed;
    {
        standins::StandinServer gone(ca_);
        gone.start();
        closed = gone.base_url();
    }
    config_->api_base_url = closed;
    const auto [answer, errors] = call_capturing("get_feed");
    EXPECT_EQ(answer.value, network_failure);
    EXPECT_TRUE(errors.starts_with("[auth] erreur réseau: API Quorvel injoignable: GET " + closed +
                                   "/feed: "))
        << errors;
}

// Two trailing slashes on the base still produce the target "/feed" and not "//feed", and the
// picture rewritten in the reply uses the same joined base.
TEST_F(PortalRequest, BaseWithTrailingSlashesGetsOneSeparator) {
    config_->api_base_url = base() + "//";
    api_.set_reply("/feed", {.body = R"({"items":[{"id":"1","type":"t","title":"a",)"
                                     R"("image":"/content/images/a.webp"}]})"});
    const auto answer = call("get_feed");
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value[0]["image"], base() + "/content/images/a.webp");
    EXPECT_EQ(targets(), std::vector<std::string>{"/feed"});
}

// The two picture commands give up after 3 seconds; the other content requests wait longer.
TEST_F(PortalRequest, PictureRequestsHaveThreeSeconds) {
    struct Case {
        const char* command;
        const char* path;
        // When this is empty, the command must still succeed after the delay; when it is set, it
        // is the timeout line that is expected.
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases = {
        {"get_login_images", "/login-images", "API Quorvel trop lente (images de connexion)"},
        {"get_welcome_image", "/welcome-image", "API Quorvel trop lente (image d'accueil)"},
        {"get_feed", "/feed", std::nullopt},
    };
    for (const Case& c : cases) {
        // A 3500 ms delay is longer than the 3-second picture limit but short enough for the feed
        // to wait it out.
        api_.set_delay(c.path, 3500ms);
    }
    // All three at once, so the test waits for one delay only.
    ::testing::internal::CaptureStderr();
    std::vector<std::future<testing_support::CommandAnswer>> answers;
    answers.reserve(cases.size());
    const auto start = Clock::now();
    for (const Case& c : cases) {
        // The lambda takes `c` by reference, and `cases` lives until every future has been read
        // below.
        answers.push_back(std::async(std::launch::async, [this, &c] { return call(c.command); }));
    }
    std::vector<testing_support::CommandAnswer> answered;
    answered.reserve(answers.size());
    for (auto& answer : answers) {
        answered.push_back(answer.get());
    }
    const auto elapsed = Clock::now() - start;
    const std::string errors = ::testing::internal::GetCapturedStderr();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].command);
        if (cases[i].detail) {
            EXPECT_EQ(answered[i].value, network_failure);
            EXPECT_NE(errors.find("[auth] erreur réseau: " + *cases[i].detail + "\n"),
                      std::string::npos)
                << errors;
        } else {
            EXPECT_TRUE(answered[i].resolved) << answered[i].value;
        }
    }
    // The feed waits out the full delay, so the elapsed time must reach at least 3500 ms; this
    // shows that the feed is not cut at 3 seconds.
    EXPECT_GE(elapsed, 3500ms);
}

// The delay leaves two of the three seconds to connecting, which a loaded machine needs.
TEST_F(PortalRequest, PictureRequestsWithinTheLimitSucceed) {
    // A 1000 ms delay stays inside the 3-second limit.
    api_.set_delay("/login-images", 1000ms);
    const auto answer = call("get_login_images");
    ASSERT_TRUE(answer.resolved) << answer.value;
    // The delayed reply still arrives complete, with all three pictures.
    EXPECT_EQ(answer.value.size(), 3U);
}

} // namespace
} // namespace qv::portal
