#include "core/command_error.hpp"
#include "core/launcher_log.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::inline core {
namespace {

class CommandErrorTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }
};

TEST_F(CommandErrorTest, EveryKindSerialisesToItsTextWithKindBeforeMessage) {
    const std::vector<std::pair<CommandErrorKind, std::string>> cases = {
        {CommandErrorKind::cancelled, "cancelled"},
        {CommandErrorKind::microsoft_auth_failed, "microsoft_auth_failed"},
        {CommandErrorKind::xbox_live_failed, "xbox_live_failed"},
        {CommandErrorKind::xsts_failed, "xsts_failed"},
        {CommandErrorKind::xsts_no_xbox_account, "xsts_no_xbox_account"},
        {CommandErrorKind::minecraft_auth_failed, "minecraft_auth_failed"},
        {CommandErrorKind::rate_limited, "rate_limited"},
        {CommandErrorKind::no_minecraft_profile, "no_minecraft_profile"},
        {CommandErrorKind::refresh_failed, "refresh_failed"},
        {CommandErrorKind::network, "network"},
        {CommandErrorKind::invalid_session, "invalid_session"},
        {CommandErrorKind::operation_failed, "operation_failed"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [kind, text] = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(kind_text(kind), text);
        const json value = to_json(command_error(kind, "Les arguments JVM sont trop longs."));
        EXPECT_EQ(value.dump(),
                  R"({"kind":")" + text + R"(","message":"Les arguments JVM sont trop longs."})");
    }
}

TEST_F(CommandErrorTest, PlainConstructorWritesNothing) {
    testing::internal::CaptureStderr();
    const CommandError error = command_error(CommandErrorKind::rate_limited, "Trop de demandes.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, (CommandError{CommandErrorKind::rate_limited, "Trop de demandes."}));
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(CommandErrorTest, FailWithLogLeavesConsoleAndLauncherLines) {
    testing::internal::CaptureStderr();
    const CommandError error =
        fail_with_log("Impossible d'enregistrer les paramètres.", "Permission denied");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[jeu] Permission denied\n");
    EXPECT_EQ(error, (CommandError{CommandErrorKind::operation_failed,
                                   "Impossible d'enregistrer les paramètres."}));
    const std::vector<LogLine> lines = snapshot_logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].source, "launcher");
    EXPECT_EQ(lines[0].text, "Erreur : Permission denied");
}

TEST_F(CommandErrorTest, NetworkAndInvalidSessionGoToTheConsoleOnly) {
    struct Case {
        CommandError (*make)(std::string_view);
        CommandErrorKind kind;
        std::string_view message;
        std::string console;
    };
    const std::vector<Case> cases = {
        {network_error, CommandErrorKind::network,
         "Problème de connexion réseau. Vérifiez votre connexion et réessayez.",
         "[auth] erreur réseau: délai dépassé\n"},
        {invalid_session_error, CommandErrorKind::invalid_session,
         "La session locale est invalide.", "[auth] session locale invalide: délai dépassé\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const CommandError error = c.make("délai dépassé");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.console);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.message, c.message);
    }
    EXPECT_TRUE(snapshot_logs().empty());
}

} // namespace
} // namespace qv::inline core
