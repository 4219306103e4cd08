#include "auth/token_refresh.hpp"
#include "core/launcher_log.hpp"
#include "core/service_address.hpp"
#include "support/auth_samples.hpp"
#include "support/sign_in_services.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::auth {
namespace {

using standins::MicrosoftTokenStandin;
using testing_support::SignInServices;

using testing_support::offline_auth_config;
constexpr std::string_view stored_token = "M.C5_BAY.-stored-refresh-token-0001";
constexpr std::string_view refresh_failed_message =
    "Impossible de renouveler votre session. Reconnectez-vous.";

class TokenRefresh : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_launcher_log_for_tests();
        services.token.accept_refresh_token(std::string(stored_token));
    }

    // The refresh with standard error captured.
    qv::Expected<MicrosoftTokens, RefreshError> refresh(std::string_view token,
                                                        std::string& console) {
        testing::internal::CaptureStderr();
        auto result = refresh_microsoft_token(offline_auth_config, token);
        console = testing::internal::GetCapturedStderr();
        return result;
    }

    SignInServices services;
};

TEST_F(TokenRefresh, TradesTheStoredTokenForNewTokensWithTheExactForm) {
    std::string console;
    const auto tokens = refresh(stored_token, console);
    ASSERT_TRUE(tokens) << tokens.error().error.message;
    const auto issued = services.token.last_issued();
    ASSERT_TRUE(issued);
    EXPECT_EQ(tokens->access_token, issued->access_token);
    EXPECT_EQ(tokens->refresh_token, issued->refresh_token);
    EXPECT_NE(tokens->refresh_token, stored_token);

    const auto requests = services.token.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, MicrosoftTokenStandin::path);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
    // No scope and no redirect_uri.
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=" +
                                    std::string(stored_token) + "&client_id=quorvel-test-client");

    EXPECT_EQ(console, "");
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(TokenRefresh, EveryRefusalIsRefreshFailedAndOnlyInvalidGrantRefusesTheToken) {
    struct Case {
        std::string name;
        std::function<void()> setup;
        std::string token;
        bool refused;
        std::string console_start; // after "[auth] échec du renouvellement de session: "
    };
    const std::string variable = service_address_variable("microsoft-token");
    const std::vector<Case> cases = {
        {"unknown refresh token", [] {}, "M.C5_BAY.-revoked-refresh-token", true,
         "erreur OAuth invalid_grant: AADSTS70000"},
        {"invalid_grant with 401",
         [&] {
             services.token.reply_with(MicrosoftTokenStandin::oauth_error("invalid_grant", 401));
         },
         std::string(stored_token), true, "erreur OAuth invalid_grant: "},
        {"temporarily_unavailable",
         [&] {
             services.token.reply_with(
                 MicrosoftTokenStandin::oauth_error("temporarily_unavailable"));
         },
         std::string(stored_token), false, "erreur OAuth temporarily_unavailable: "},
        {"server_error",
         [&] { services.token.reply_with(MicrosoftTokenStandin::oauth_error("server_error")); },
         std::string(stored_token), false, "erreur OAuth server_error: "},
        {"invalid_client", [&] { services.token.expect_client_id("another-client"); },
         std::string(stored_token), false, "erreur OAuth invalid_client: "},
        {"HTML error page",
         [&] { services.token.reply_with(MicrosoftTokenStandin::html_error_page(502)); },
         std::string(stored_token), false, "réponse HTTP 502 Bad Gateway"},
        {"invalid_grant from a failing server",
         [&] {
             services.token.reply_with(MicrosoftTokenStandin::oauth_error("invalid_grant", 503));
         },
         std::string(stored_token), false, "réponse HTTP 503 Service Unavailable"},
        {"unreadable success",
         [&] {
             services.token.reply_with({200, "text/html", "<html></html>"});
         },
         std::string(stored_token), false, "réponse de jetons illisible"},
        {"no answer",
         [&] {
             ::setenv(variable.c_str(),
                      SignInServices::unreachable_url(MicrosoftTokenStandin::path).c_str(), 1);
         },
         std::string(stored_token), false, "POST https://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.token.clear_script();
        services.token.expect_client_id(offline_auth_config.client_id);
        ::setenv(variable.c_str(), services.token.url().c_str(), 1);
        c.setup();

        std::string console;
        const auto tokens = refresh(c.token, console);
        ASSERT_FALSE(tokens);
        EXPECT_EQ(tokens.error().error, (CommandError{CommandErrorKind::refresh_failed,
                                                      std::string(refresh_failed_message)}));
        EXPECT_EQ(tokens.error().token_refused, c.refused);
        const std::string prefix = "[auth] échec du renouvellement de session: ";
        EXPECT_TRUE(console.starts_with(prefix + c.console_start)) << console;
        EXPECT_TRUE(console.ends_with("\n"));
        EXPECT_EQ(console.find(c.token), std::string::npos) << console;
    }
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(TokenRefresh, AReplyWithoutANewRefreshTokenIsAMicrosoftFailure) {
    services.token.omit_refresh_token(true);
    std::string console;
    const auto tokens = refresh(stored_token, console);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().error,
              (CommandError{CommandErrorKind::microsoft_auth_failed,
                            "La connexion avec votre compte Microsoft a échoué. Réessayez."}));
    EXPECT_FALSE(tokens.error().token_refused);
    EXPECT_EQ(console, "[auth] échec Microsoft OAuth: aucun refresh_token retourné (scope "
                       "offline_access manquant ?)\n");
}

TEST_F(TokenRefresh, UnusableClientSettingsAreAMicrosoftFailureWithoutRequest) {
    const std::string variable = service_address_variable("microsoft-authorize");
    ::setenv(variable.c_str(), "not an address", 1);
    std::string console;
    const auto tokens = refresh(stored_token, console);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().error.kind, CommandErrorKind::microsoft_auth_failed);
    EXPECT_FALSE(tokens.error().token_refused);
    EXPECT_TRUE(console.starts_with("[auth] échec Microsoft OAuth: ")) << console;
    EXPECT_TRUE(services.token.requests().empty());
}

} // namespace
} // namespace qv::auth
