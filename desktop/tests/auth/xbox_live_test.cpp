#include "auth/xbox_live.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::auth {
namespace {

TEST(XboxLiveReply, GivesTheTokenAndTheFirstUserHash) {
    const HttpResponse response{
        200,
        {},
        R"({"IssueInstant":"x","Token":"tok","DisplayClaims":{"xui":[{"uhs":"h1","gtg":"g"},{"uhs":"h2"}]}})"};
    const auto token = read_xbl_response(response);
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->token, "tok");
    EXPECT_EQ(token->user_hash, "h1");
}

TEST(XboxLiveReply, FailuresNameTheFaultWithoutQuotingTheToken) {
    struct Case {
        int status;
        std::string body;
        std::string failure;
    };
    const std::string secret = "eyJ-secret-token-value";
    const std::vector<Case> cases = {
        {200, R"({"Token":")" + secret + R"(","DisplayClaims":{"xui":[]}})",
         "aucun user hash (uhs) dans la réponse"},
        {200, R"({"Token":")" + secret + R"(","DisplayClaims":{"xui":[{"uhs":1}]}})",
         "réponse inattendue: DisplayClaims.xui[].uhs manquant ou invalide"},
        {200, R"({"Token":")" + secret + R"(","DisplayClaims":{"xui":[{"uhs":"h"},{}]}})",
         "réponse inattendue: DisplayClaims.xui[].uhs manquant ou invalide"},
        {200, R"({"Token":")" + secret + R"(","DisplayClaims":{}})",
         "réponse inattendue: DisplayClaims.xui manquant ou invalide"},
        {200, R"({"Token":")" + secret + R"("})",
         "réponse inattendue: DisplayClaims manquant ou invalide"},
        {200, R"({"Token":null,"DisplayClaims":{"xui":[{"uhs":"h"}]}})",
         "réponse inattendue: Token manquant ou invalide"},
        {200, R"({"Token":"a","Token":"b","DisplayClaims":{"xui":[{"uhs":"h"}]}})",
         "réponse inattendue: pas un objet JSON"},
        {200, R"({"Token":")" + secret, "réponse inattendue: pas un objet JSON"},
        {200, "", "réponse inattendue: pas un objet JSON"},
        {400, "", "HTTP 400 Bad Request: "},
        {503, "indisponible \xFF", "HTTP 503 Service Unavailable: indisponible \xEF\xBF\xBD"},
        {302, "", "HTTP 302 Found: "},
    };
    for (const Case& c : cases) {
        const auto token = read_xbl_response(HttpResponse{c.status, {}, c.body});
        ASSERT_FALSE(token) << c.body;
        EXPECT_EQ(token.error(), c.failure) << c.body;
    }
}

TEST(XstsFailure, WritesItsDetailAndGivesTheFixedMessage) {
    testing::internal::CaptureStderr();
    const CommandError error = xsts_failed_error("401: {}");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[auth] échec XSTS: 401: {}\n");
    EXPECT_EQ(error, (CommandError{CommandErrorKind::xsts_failed,
                                   "La vérification de votre compte Xbox a échoué."}));
}

} // namespace
} // namespace qv::auth
