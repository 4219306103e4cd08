#include "app/external_links.hpp"
#include "core/launcher_log.hpp"
#include "support/headless_shell.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::app {
namespace {

class ExternalLinksTest : public ::testing::Test {
  protected:
    // Clearing the log on both sides keeps snapshot_logs() tied to this test alone.
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    HeadlessShell shell;
};

TEST_F(ExternalLinksTest, OnlyHttpAndHttpsAddressesAreOpened) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://quorvel.com/panel?x=1#a", true},
        {"http://localhost:8080", true},
        {"http://", true},
        {"HTTP://quorvel.com", false},
        {"Https://quorvel.com", false},
        {"ftp://quorvel.com", false},
        {"mailto:contact@quorvel.com", false},
        {"file:///etc/passwd", false},
        {" https://quorvel.com", false},
        {"https:/quorvel.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // A fresh shell for each case, so opened() holds only that case's address.
        HeadlessShell browser;
        // Each refusal writes exactly one stderr line, which ends in the refused address.
        testing::internal::CaptureStderr();
        const Result<json> result = open_external(browser, c.url);
        const std::string console = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            ASSERT_TRUE(result) << c.url;
            EXPECT_EQ(*result, nullptr);
            EXPECT_EQ(browser.opened(), std::vector<std::string>{c.url});
            EXPECT_EQ(console, "");
        } else {
            ASSERT_FALSE(result) << c.url;
            EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::invalid_session,
                                                    "La session locale est invalide."}));
            EXPECT_TRUE(browser.opened().empty()) << c.url;
            EXPECT_EQ(console, "[auth] session locale invalide: lien refusé: " + c.url + "\n");
        }
    }
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(ExternalLinksTest, BrowserThatCannotStartIsANetworkError) {
    // The shell's open fails with this text, which then appears at the end of the stderr line.
    shell.fail_open("aucun navigateur");
    testing::internal::CaptureStderr();
    const Result<json> result = open_external(shell, "https://quorvel.com");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[auth] erreur réseau: ouverture du navigateur: aucun navigateur\n");
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(),
        (CommandError{CommandErrorKind::network,
                      "Problème de connexion réseau. Vérifiez votre connexion et réessayez."}));
    EXPECT_TRUE(snapshot_logs().empty());
}

} // namespace
} // namespace qv::app
