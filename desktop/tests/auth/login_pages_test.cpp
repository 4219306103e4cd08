/*
 * Checks where the sign-in sends the browser when it ends. For each CommandErrorKind,
 * login_error_url adds the kind's reason word to the community site's login-error page, and
 * several kinds share unknown. login_success_url points at login-success. The site's base address
 * comes from an environment variable set for this test and removed at its end.
 */
#include "auth/login_pages.hpp"
#include "core/service_address.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace qv::auth {
namespace {

TEST(LoginPages, TheErrorPageNamesTheReasonOfEachKind) {
    ::setenv(service_address_variable("community-site").c_str(), "https://site.test", 1);
    const std::vector<std::pair<CommandErrorKind, std::string>> cases = {
        {CommandErrorKind::cancelled, "cancelled"},
        {CommandErrorKind::microsoft_auth_failed, "microsoft"},
        {CommandErrorKind::xbox_live_failed, "xbox"},
        {CommandErrorKind::xsts_failed, "xsts"},
        {CommandErrorKind::xsts_no_xbox_account, "no_xbox_account"},
        {CommandErrorKind::minecraft_auth_failed, "minecraft"},
        {CommandErrorKind::rate_limited, "rate_limited"},
        {CommandErrorKind::no_minecraft_profile, "no_minecraft"},
        {CommandErrorKind::refresh_failed, "unknown"},
        {CommandErrorKind::network, "network"},
        {CommandErrorKind::invalid_session, "unknown"},
        {CommandErrorKind::operation_failed, "unknown"},
    };
    for (const auto& [kind, word] : cases) {
        EXPECT_EQ(login_error_url(kind), "https://site.test/login-error?reason=" + word)
            << kind_text(kind);
    }
    EXPECT_EQ(login_success_url(), "https://site.test/login-success");
    ::unsetenv(service_address_variable("community-site").c_str());
}

} // namespace
} // namespace qv::auth
