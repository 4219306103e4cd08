#pragma once

#include "core/launcher_log.hpp"
#include "support/community_api_fixture.hpp"
#include "support/log_texts.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing_support {

inline json operation_failure(std::string_view message) {
    return {{"kind", "operation_failed"}, {"message", message}};
}

// The community API stand-in with its staff paths, a member signed in by name (see the stand-in's
// accounts.json: "Orvane" is staff, "Kessian" a host, "Lunaria" neither), and a fresh launcher
// log for each test.
class StaffTest : public CommunityApiTest {
  protected:
    void SetUp() override {
        CommunityApiTest::SetUp();
        reset_launcher_log_for_tests();
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // Signs the member in; their token.
    std::string sign_in_as(std::string_view username) {
        std::string token = api_.session_token(username);
        sign_in(token);
        return token;
    }

    // A logged cause: the standard-error line and the launcher-log line that fail_with_log writes.
    void expect_logged(const std::string& errors, const std::string& cause) {
        EXPECT_EQ(errors, "[jeu] " + cause + "\n");
        EXPECT_EQ(launcher_texts(), std::vector<std::string>{"Erreur : " + cause});
    }

    void expect_nothing_logged(const std::string& errors) {
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(launcher_texts().empty());
    }

    // The token is never written, neither to standard error nor to the launcher log.
    void expect_token_kept(const std::string& errors, const std::string& token) {
        EXPECT_EQ(errors.find(token), std::string::npos) << errors;
        for (const std::string& line : launcher_texts()) {
            EXPECT_EQ(line.find(token), std::string::npos) << line;
        }
    }
};

} // namespace qv::testing_support
