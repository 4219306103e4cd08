/*
 * Tests staff API requests, both through the commands that use them and through admin_request
 * directly, against the StaffTest fixture's canned server. It checks how each reply or refusal
 * reaches the page and which cause is logged, and that the bearer token never appears in logs. It
 * also checks that host-only paths refuse staff, that unreachable or unparsable addresses report
 * the same failure, that queries are form-encoded, and that each body kind goes out with its own
 * Content-Type.
 */
#include "admin/admin_request.hpp"
#include "admin/staff_fixture.hpp"
#include "support/loopback_port.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::admin {
namespace {

using testing_support::operation_failure;
using testing_support::StaffTest;

// Only renames the fixture, so the tests share its sign-in, canned API and call helpers.
class AdminRequest : public StaffTest {};

// Every way a staff request can end, seen through the commands that use it: what the page
// receives, and the cause that is logged (none for a success and for a 403).
TEST_F(AdminRequest, RepliesAndRefusalsReachThePageAsTheTableSays) {
    // One row per reply: the command and arguments that reach `path`, the canned reply, and what
    // the page and the log should show.
    struct Case {
        const char* name;
        const char* command;
        json args;
        std::string path;
        standins::CannedReply reply;
        bool resolved;
        json answer;
        std::string cause; // empty: nothing logged
    };
    // The expected cause embeds the strict parser's own error text, so the test does not depend on
    // its wording.
    const auto parse_error = [](std::string_view text) { return parse_json_strict(text).error(); };
    // An HTML error page: its body is logged whole but never shown to the page, as the 502 row
    // checks.
    const std::string html = "<!doctype html><html><body><h1>502 Bad Gateway</h1></body></html>";
    // A 2xx body that is missing, cut, over max_reply_body_bytes or not JSON ends as the same page
    // error; the missing, cut and oversized rows all log the parse error of empty text.
    const std::vector<Case> cases = {
        {"2xx without body",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 204},
         false,
         operation_failure("Réponse du serveur inattendue."),
         "/articles/drafts : " + parse_error("")},
        {"2xx that is not JSON",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 200, .body = "OK", .content_type = "text/plain"},
         false,
         operation_failure("Réponse du serveur inattendue."),
         "/articles/drafts : " + parse_error("OK")},
        {"2xx whose body is cut",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 200, .body = R"({"drafts":[]})", .cut_body = true},
         false,
         operation_failure("Réponse du serveur inattendue."),
         "/articles/drafts : " + parse_error("")},
        {"2xx longer than the cap",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 200, .body = R"({"drafts":[]})" + std::string(max_reply_body_bytes, ' ')},
         false,
         operation_failure("Réponse du serveur inattendue."),
         "/articles/drafts : " + parse_error("")},
        {"2xx null",
         "create_article",
         {{"article", {{"title", "T"}}}},
         "/articles",
         {.status = 201, .body = "null"},
         true,
         nullptr,
         ""},
        {"2xx of another kind",
         "create_article",
         {{"article", {{"title", "T"}}}},
         "/articles",
         {.status = 200, .body = R"([1,"deux",{"trois":3}])"},
         true,
         json::parse(R"([1,"deux",{"trois":3}])"),
         ""},
        {"error text",
         "save_article",
         {{"slug", "season-5"}, {"article", json::object()}},
         "/articles/season-5",
         {.status = 400, .body = R"({"error":"Le titre est trop long (120 caractères au plus)."})"},
         false,
         operation_failure("Le titre est trop long (120 caractères au plus)."),
         R"(/articles/season-5 : 400 Bad Request {"error":"Le titre est trop long (120 caractères au plus)."})"},
        {"error that is not a text",
         "delete_article",
         {{"slug", "season-5"}},
         "/articles/season-5",
         {.status = 500, .body = R"({"error":42})"},
         false,
         operation_failure("Le serveur a répondu 500 Internal Server Error."),
         R"(/articles/season-5 : 500 Internal Server Error {"error":42})"},
        {"error page",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 502, .body = html, .content_type = "text/html"},
         false,
         operation_failure("Le serveur a répondu 502 Bad Gateway."),
         "/articles/drafts : 502 Bad Gateway " + html},
        {"JSON without error",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 404, .body = R"({"message":"absent"})"},
         false,
         operation_failure("Le serveur a répondu 404 Not Found."),
         R"(/articles/drafts : 404 Not Found {"message":"absent"})"},
        {"status without a reason phrase",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 599, .body = ""},
         false,
         operation_failure("Le serveur a répondu 599 <unknown status code>."),
         "/articles/drafts : 599 <unknown status code> "},
        {"reply that is not UTF-8",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 409, .body = "{\"error\":\"d\xe9j\xe0 publi\xe9\"}"},
         false,
         operation_failure("d\uFFFDj\uFFFD publi\uFFFD"),
         "/articles/drafts : 409 Conflict {\"error\":\"d\uFFFDj\uFFFD publi\uFFFD\"}"},
        {"403 with its text",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 403, .body = R"({"error":"Réservé à l'équipe."})"},
         false,
         operation_failure("Réservé à l'équipe."),
         ""},
        {"403 without text",
         "get_article_drafts",
         json::object(),
         "/articles/drafts",
         {.status = 403, .body = "Forbidden", .content_type = "text/plain"},
         false,
         operation_failure("Le serveur a répondu 403 Forbidden."),
         ""},
    };
    // Signed in as a staff member; the token is kept to check that no log leaks it and that every
    // request carries it.
    const std::string token = sign_in_as("Orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per row so the launcher log holds only this row's entry.
        reset_launcher_log_for_tests();
        // Each row sets its own reply for its path; rows sharing /articles/drafts simply overwrite
        // it.
        api_.set_reply(c.path, c.reply);
        // answer is what the page receives; errors is the logged text the call produced.
        const auto [answer, errors] = call_capturing(c.command, c.args);
        EXPECT_EQ(answer.resolved, c.resolved);
        EXPECT_EQ(answer.value, c.answer);
        // An empty cause means success or 403: the check is that nothing at all was logged.
        if (c.cause.empty()) {
            expect_nothing_logged(errors);
        } else {
            expect_logged(errors, c.cause);
        }
        expect_token_kept(errors, token);
        // The request must have reached the server even for rows that fail, and it must carry the
        // session as a bearer token.
        ASSERT_FALSE(api_.requests().empty());
        EXPECT_EQ(api_.requests().back().header("Authorization"), "Bearer " + token);
    }
}

// A member without the rank: the API's 403 reaches the page and nothing is logged.
TEST_F(AdminRequest, RefusalOfTheRankIsNotLogged) {
    // This member is signed in without the staff rank, and the canned API answers the drafts
    // request with a 403.
    sign_in_as("Lunaria");
    const auto [answer, errors] = call_capturing("get_article_drafts");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, operation_failure("Réservé à l'équipe."));
    expect_nothing_logged(errors);
}

// Calls admin_request directly, once with a staff session and once with a host session, capturing
// stderr for both.
TEST_F(AdminRequest, AdministrationPathsAnswerOnlyTheHosts) {
    ::testing::internal::CaptureStderr();
    const auto staff =
        admin_request(*config_, api_.session_token("Orvane"), HttpMethod::get, "/admin/modpack");
    const auto host =
        admin_request(*config_, api_.session_token("Kessian"), HttpMethod::get, "/admin/modpack");
    // A refusal for lack of rank is not logged either.
    expect_nothing_logged(::testing::internal::GetCapturedStderr());
    // The staff member receives the host-only refusal as an operation failure.
    ASSERT_FALSE(staff.has_value());
    EXPECT_EQ(staff.error(),
              command_error(CommandErrorKind::operation_failed, "Réservé aux hosts."));
    ASSERT_TRUE(host.has_value()) << to_json(host.error());
    // The draft view passes unchanged, whatever members it holds.
    EXPECT_EQ(dump_compact(*host), dump_compact(api_.modpack_view()));
}

TEST_F(AdminRequest, UnreachableServerIsReportedWithoutTheToken) {
    const std::string token = sign_in_as("Orvane");
    // A free loopback port with nothing listening, so every request fails to connect.
    config_->api_base_url =
        "https://127.0.0.1:" + std::to_string(testing_support::free_loopback_port());
    // Both commands go through the same request path and must report the failure alike.
    for (const char* command : {"get_article_drafts", "search_players"}) {
        SCOPED_TRACE(command);
        reset_launcher_log_for_tests();
        const auto [answer, errors] = call_capturing(command, {{"query", "Lunaria"}});
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, operation_failure("Serveur Quorvel injoignable."));
        // search_players asks /players/search; the other command here asks /articles/drafts.
        const std::string path =
            command == std::string("search_players") ? "/players/search" : "/articles/drafts";
        // stderr gets the "[jeu] " prefix and the launcher log an "Erreur : " one, each followed
        // by the path.
        EXPECT_TRUE(errors.starts_with("[jeu] " + path + " : ")) << errors;
        const auto lines = testing_support::launcher_texts();
        // Exactly one launcher log line per failed request.
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_TRUE(lines[0].starts_with("Erreur : " + path + " : ")) << lines[0];
        expect_token_kept(errors, token);
        // The searched name must not appear, any more than the token.
        EXPECT_EQ(errors.find("Lunaria"), std::string::npos) << "the query is not logged";
    }
}

// A host with a space cannot be parsed; it must fail as an unreachable server, not as another kind
// of error.
TEST_F(AdminRequest, AddressThatCannotBeParsedIsUnreachable) {
    AuthConfig config;
    config.api_base_url = "https://exa mple.invalid";
    ::testing::internal::CaptureStderr();
    const auto reply = admin_request(config, "jeton-de-session-assez-long", HttpMethod::get,
                                     "/players/search", {{"q", "x"}});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              command_error(CommandErrorKind::operation_failed, "Serveur Quorvel injoignable."));
    EXPECT_TRUE(errors.starts_with("[jeu] /players/search : ")) << errors;
}

// Query pairs are form-encoded (a blank as "+", every byte but letters, digits and "*-._" as
// "%XX"), so a value with "&" or "=" stays one value.
TEST_F(AdminRequest, QueryIsFormEncoded) {
    struct Case {
        std::string query;
        std::string target;
    };
    // "a b&c=d" becomes "a+b%26c%3Dd": the blank is "+", and "&" and "=" are percent-encoded so q
    // stays one value. "é" goes as its two UTF-8 bytes %C3%A9, and "~" as %7E since only "*-._"
    // are kept. An empty query still sends "q=".
    const std::vector<Case> cases = {
        {"Lu", "/players/search?q=Lu"},
        {"a b&c=d", "/players/search?q=a+b%26c%3Dd"},
        {"é/+*-._~#?", "/players/search?q=%C3%A9%2F%2B*-._%7E%23%3F"},
        {"", "/players/search?q="},
    };
    sign_in_as("Orvane");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto answer = call("search_players", {{"query", c.query}});
        EXPECT_TRUE(answer.resolved) << answer.value;
        expected.push_back(c.target);
    }
    // Compared as a whole after the loop, so the recorded targets must be exactly these four, in
    // this order.
    EXPECT_EQ(targets(), expected);
}

// Each body kind goes with its own Content-Type, its bytes unchanged.
TEST_F(AdminRequest, BodyKindsAreSentAsTheyAre) {
    struct Case {
        HttpMethod method;
        std::string path;
        AdminBody body;
        const char* method_text;
        std::optional<std::string> content_type;
        std::string sent;
    };
    // Built with explicit lengths because the bytes contain a NUL, which would end a C string
    // early.
    const std::string jar("PK\x03\x04\x00\x01jar", 9);
    const std::string picture("\x89PNG\r\n\x1a\n\x00\xff", 10);
    // GET with an empty body sends no Content-Type and no bytes; JSON, jar and raw bytes each get
    // their own type.
    const std::vector<Case> cases = {
        {HttpMethod::get, "/articles/drafts", AdminBody{}, "GET", std::nullopt, ""},
        {HttpMethod::post, "/articles", AdminBody::of_json({{"title", "Été"}, {"n", 1}}), "POST",
         "application/json", R"({"title":"Été","n":1})"},
        {HttpMethod::put, "/articles/a", AdminBody::of_jar(jar), "PUT", "application/java-archive",
         jar},
        {HttpMethod::delete_, "/articles/a", AdminBody::of_bytes(picture), "DELETE",
         "application/octet-stream", picture},
    };
    const std::string token = api_.session_token("Orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method_text);
        api_.set_reply(c.path, {.body = R"({"ok":true})"});
        // Called directly with no query pairs, so the target must equal the path.
        const auto reply = admin_request(*config_, token, c.method, c.path, {}, c.body);
        ASSERT_TRUE(reply.has_value()) << to_json(reply.error());
        EXPECT_EQ(*reply, json({{"ok", true}}));
        const auto received = api_.requests().back();
        EXPECT_EQ(received.method, c.method_text);
        EXPECT_EQ(received.target, c.path);
        EXPECT_EQ(received.header("Content-Type"), c.content_type);
        // Binary bodies must arrive byte for byte, NUL and 0xff included.
        EXPECT_EQ(received.body, c.sent);
        EXPECT_EQ(received.header("Authorization"), "Bearer " + token);
        // Every request identifies the client with a fixed User-Agent prefix.
        EXPECT_TRUE(received.header("User-Agent").value_or("").starts_with("QuorvelPortal/"));
    }
}

} // namespace
} // namespace qv::admin
