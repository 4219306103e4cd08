/*
 * Tests the Microsoft OAuth sign-in steps: building the client from an AuthConfig and an address
 * that can be overridden, the HTTP profile used for token calls, the check that a refresh token
 * came back, and the exchange of an authorization code. The exchange tests use the token service
 * held by SignInServices. That service records each request and can be scripted to reply, stall or
 * issue a code bound to a PKCE challenge. CodeExchange builds the client from offline_auth_config
 * and registers one code in SetUp, so each exchange test starts with a code the service accepts
 * with the matching verifier. Failures are checked both as the CommandError and as the line
 * written to stderr.
 */
#include "auth/microsoft_oauth.hpp"
#include "auth/oauth_token_request.hpp"
#include "auth/pkce.hpp"
#include "core/service_address.hpp"
#include "support/auth_samples.hpp"
#include "support/sign_in_services.hpp"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using standins::MicrosoftTokenStandin;
using standins::ScriptedReply;
using testing_support::SignInServices;

using testing_support::offline_auth_config;

// With no address override, the endpoints are the fixed consumers tenant URLs, and the redirect is
// plain http on localhost with the configured port, 47123 here.
TEST(MicrosoftOAuthClient, TheConsumersEndpointsAndTheLoopbackRedirect) {
    const auto oauth = microsoft_oauth_client(AuthConfig{"client", "", 47123});
    ASSERT_TRUE(oauth);
    EXPECT_EQ(oauth->client_id, "client");
    EXPECT_EQ(oauth->authorize_endpoint.href(),
              "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize");
    EXPECT_EQ(oauth->token_endpoint.href(),
              "https://login.microsoftonline.com/consumers/oauth2/v2.0/token");
    EXPECT_EQ(oauth->redirect_uri, "http://localhost:47123");
}

TEST(MicrosoftOAuthClient, AnAddressThatCannotBeParsedIsALoginFailure) {
    // The environment variable named after the service overrides its address; the space inside the
    // host makes that address unparsable.
    const std::string variable = service_address_variable("microsoft-token");
    ::setenv(variable.c_str(), "https://exa mple.com/token", 1);
    testing::internal::CaptureStderr();
    const auto oauth = microsoft_oauth_client(offline_auth_config);
    const std::string console = testing::internal::GetCapturedStderr();
    ::unsetenv(variable.c_str());
    ASSERT_FALSE(oauth);
    // The user sees only the generic French message, while the parse detail goes to the console.
    EXPECT_EQ(oauth.error(),
              (CommandError{CommandErrorKind::microsoft_auth_failed,
                            "La connexion avec votre compte Microsoft a échoué. Réessayez."}));
    EXPECT_TRUE(console.starts_with("[auth] échec Microsoft OAuth: ")) << console;
    // Longer than the bare prefix plus newline, so some detail was written after the prefix.
    EXPECT_GT(console.size(), std::string("[auth] échec Microsoft OAuth: \n").size());
    EXPECT_TRUE(console.ends_with("\n"));
}

TEST(OAuthHttpClient, HasTheChainLimitFollowsNoRedirectAndSendsNoUserAgent) {
    // Token calls get a 20 second total limit, no connect or idle limit, no redirect following and
    // no User-Agent header.
    const HttpClientProfile profile = oauth_http_client().profile();
    EXPECT_EQ(profile.total_timeout, std::chrono::milliseconds(20s));
    EXPECT_FALSE(profile.follow_redirects);
    EXPECT_EQ(profile.user_agent, std::nullopt);
    EXPECT_EQ(profile.connect_timeout, std::nullopt);
    EXPECT_EQ(profile.idle_timeout, std::nullopt);
}

TEST(TakeOAuthTokens, NeedsTheRefreshToken) {
    const auto tokens = take_oauth_tokens({"access", "refresh"});
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->access_token, "access");
    EXPECT_EQ(tokens->refresh_token, "refresh");

    testing::internal::CaptureStderr();
    // A missing refresh token is refused and logged with a hint about the offline_access scope,
    // and the access token value does not appear in that line.
    const auto missing = take_oauth_tokens({"access-token-value", std::nullopt});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[auth] échec Microsoft OAuth: aucun refresh_token retourné (scope offline_access "
              "manquant ?)\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CommandErrorKind::microsoft_auth_failed);
}

class CodeExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        auto built = microsoft_oauth_client(offline_auth_config);
        ASSERT_TRUE(built);
        oauth = *built;
        // The service accepts this code only with the verifier whose challenge is registered here
        // and with this redirect.
        services.token.issue_code(code, pkce.challenge, "http://localhost:8901");
    }

    SignInServices services;
    OAuthClient oauth;
    // Each fixture instance makes fresh PKCE codes, so tests never share a verifier.
    const PkceCodes pkce = make_pkce_codes();
    const std::string code = "M.C5_BAY.2.test-authorization-code";
};

TEST_F(CodeExchange, SendsTheExactFormAndGetsTheTokens) {
    const auto reply = exchange_authorization_code(oauth_http_client(), oauth, code, pkce.verifier);
    ASSERT_TRUE(reply) << reply.error().text;
    const auto issued = services.token.last_issued();
    ASSERT_TRUE(issued);
    EXPECT_EQ(reply->access_token, issued->access_token);
    EXPECT_EQ(reply->refresh_token, issued->refresh_token);

    const auto requests = services.token.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, MicrosoftTokenStandin::path);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
    // Field order is fixed and only values that need it are percent-encoded: the code and verifier
    // go out as they are, while the colon and slashes of the redirect become %3A and %2F.
    EXPECT_EQ(requests[0].body, "grant_type=authorization_code&code=M.C5_BAY.2.test-authorization-"
                                "code&code_verifier=" +
                                    pkce.verifier +
                                    "&client_id=quorvel-test-client&redirect_uri=http%3A%2F%"
                                    "2Flocalhost%3A8901");
}

TEST_F(CodeExchange, AWrongVerifierIsRefusedWithInvalidGrant) {
    // A freshly made verifier does not match the challenge registered in SetUp.
    const std::string wrong = make_pkce_codes().verifier;
    const auto reply = exchange_authorization_code(oauth_http_client(), oauth, code, wrong);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().oauth_error, "invalid_grant");
    EXPECT_TRUE(reply.error().text.starts_with("erreur OAuth invalid_grant: "))
        << reply.error().text;
    // Neither the code nor the verifier may appear in the error text.
    EXPECT_EQ(reply.error().text.find(code), std::string::npos);
    EXPECT_EQ(reply.error().text.find(wrong), std::string::npos);
}

TEST_F(CodeExchange, RepliesThatAreNotTokenRepliesAreFailuresWithoutOAuthError) {
    struct Case {
        ScriptedReply reply;
        std::string text;
    };
    const std::string secret = "EwBQA-secret-access-token";
    // Each reply must be refused without an OAuth error code and with a fixed text, so the secret
    // access token never reaches the message. A duplicate access_token key and a truncated body
    // both count as not a JSON object. A 500 that carries an OAuth error body is still reported by
    // its status alone.
    const std::vector<Case> cases = {
        {{200, "application/json", R"({"token_type":"Bearer"})"},
         "réponse de jetons illisible: access_token manquant ou invalide"},
        {{200, "application/json", R"({"access_token":")" + secret + R"("})"},
         "réponse de jetons illisible: token_type manquant ou invalide"},
        {{200, "application/json",
          R"({"access_token":")" + secret + R"(","token_type":"Bearer","refresh_token":7})"},
         "réponse de jetons illisible: refresh_token invalide"},
        {{200, "application/json",
          R"({"access_token":")" + secret + R"(","access_token":"b","token_type":"Bearer"})"},
         "réponse de jetons illisible: pas un objet JSON"},
        {{200, "application/json", R"({"access_token":")" + secret},
         "réponse de jetons illisible: pas un objet JSON"},
        {MicrosoftTokenStandin::html_error_page(502),
         "réponse HTTP 502 Bad Gateway du serveur de jetons, sans erreur OAuth"},
        {MicrosoftTokenStandin::html_error_page(400),
         "réponse HTTP 400 Bad Request du serveur de jetons, sans erreur OAuth"},
        {MicrosoftTokenStandin::oauth_error("invalid_grant", 500),
         "réponse HTTP 500 Internal Server Error du serveur de jetons, sans erreur OAuth"},
        // A redirect is not followed: the token request never goes elsewhere.
        {{307, "text/plain", "", {{"Location", "https://127.0.0.1:1/elsewhere"}}},
         "réponse HTTP 307 Temporary Redirect du serveur de jetons, sans erreur OAuth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        services.token.reply_with(c.reply);
        const auto reply =
            exchange_authorization_code(oauth_http_client(), oauth, code, pkce.verifier);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().oauth_error, std::nullopt);
        EXPECT_EQ(reply.error().text, c.text);
    }
    // One request per case shows there was no retry and that the 307 was not followed to its
    // Location.
    EXPECT_EQ(services.token.requests().size(), cases.size());
}

TEST_F(CodeExchange, ANullRefreshTokenIsAReplyWithoutOne) {
    // A null refresh_token is read as absent, while the number 7 in the earlier case is invalid.
    services.token.reply_with(
        {200, "application/json",
         R"({"access_token":"a","token_type":"Bearer","refresh_token":null})"});
    const auto reply = exchange_authorization_code(oauth_http_client(), oauth, code, pkce.verifier);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->access_token, "a");
    EXPECT_EQ(reply->refresh_token, std::nullopt);
}

TEST_F(CodeExchange, AStalledEndpointEndsAtTheClientLimit) {
    // The service holds its reply for 10s but the client gives up after 300ms. The 5s bound leaves
    // room for slow machines and still proves that the client limit, not the stall, ended the
    // call.
    services.token.stall_for(10s);
    auto client = HttpClient::create({.total_timeout = 300ms, .follow_redirects = false});
    ASSERT_TRUE(client);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = exchange_authorization_code(*client, oauth, code, pkce.verifier);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().oauth_error, std::nullopt);
    // A timeout, like an OAuth error, must not echo the code or verifier.
    EXPECT_EQ(reply.error().text.find(code), std::string::npos);
    EXPECT_EQ(reply.error().text.find(pkce.verifier), std::string::npos);
}

} // namespace
} // namespace qv::auth
