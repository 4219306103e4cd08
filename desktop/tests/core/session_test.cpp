/*
 * Tests reading the session token from a SessionState. A signed-in state gives a copy whose
 * changes leave the stored token alone. With no session, clone_session_token gives nullopt and
 * current_access_token gives an invalid-session error. The fixture resets the launcher log around
 * each test, so the empty-log check sees only this test's lines.
 */
#include "core/launcher_log.hpp"
#include "core/session.hpp"

#include <gtest/gtest.h>

namespace qv::inline core {
namespace {

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    SessionState state;
};

TEST_F(SessionTest, SignedInGivesACopyOfTheToken) {
    state.session = Session{"jeton-minecraft", BootClock::now()};
    std::optional<std::string> copy = clone_session_token(state);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, "jeton-minecraft");
    copy->assign("modifié");
    EXPECT_EQ(state.session->access_token, "jeton-minecraft");

    const Result<std::string> token = current_access_token(state);
    ASSERT_TRUE(token);
    EXPECT_EQ(*token, "jeton-minecraft");
}

TEST_F(SessionTest, NoSessionIsAnInvalidSessionLoggedOnTheConsoleOnly) {
    EXPECT_EQ(clone_session_token(state), std::nullopt);

    // The refusal line goes to standard error, and the final check shows it is not kept in the
    // launcher log.
    testing::internal::CaptureStderr();
    const Result<std::string> token = current_access_token(state);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[auth] session locale invalide: aucune session Minecraft en mémoire\n");
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(),
              (CommandError{CommandErrorKind::invalid_session, "La session locale est invalide."}));
    EXPECT_TRUE(snapshot_logs().empty());
}

} // namespace
} // namespace qv::inline core
