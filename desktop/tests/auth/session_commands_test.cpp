/*
 * Runs the session commands (restore_session, switch_account, logout, list_accounts,
 * remove_account, cancel_login) through the dispatcher against the account files of a headless
 * shell in a temporary folder. Sign-in services in the services member answer token refreshes and
 * the Xbox and Minecraft steps, and can be told to fail or stall. Each test stores accounts with
 * remember(), which writes them and makes services.token accept their refresh tokens. It may put a
 * token in memory with sign_in_in_memory(), run a command, and then check the result, the
 * auth-progress events, the account index, the token files and the in-memory session. TearDown
 * waits for background tasks, so none outlives the fixture.
 */
#include "app/dispatcher.hpp"
#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "core/launcher_log.hpp"
#include "core/service_address.hpp"
#include "core/session.hpp"
#include "core/shared_states.hpp"
#include "core/tasks.hpp"
#include "support/auth_samples.hpp"
#include "support/command_calls.hpp"
#include "support/headless_shell.hpp"
#include "support/keyring_session.hpp"
#include "support/log_texts.hpp"
#include "support/loopback_port.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using standins::MicrosoftAuthorizeStandin;
using standins::MicrosoftTokenStandin;
using standins::MinecraftServicesStandin;
using standins::ScriptedReply;
using testing_support::CommandAnswer;
using testing_support::error_value;

// Three remembered accounts; the stand-in's profile is A's unless a test says otherwise.
using testing_support::account_a;
using testing_support::account_b;
// A third remembered identity used by the tests that need more than two accounts.
const PlayerIdentity account_c{"61699b2e-d327-4a01-9f1e-0ea8c3f06bc6", "Dinnerbone"};
using testing_support::refresh_a;
using testing_support::refresh_b;
const std::string refresh_c = "M.C5_BAY.-stored-refresh-token-of-c";

// Removes every dash, so "61699b2e-d327-…" becomes "61699b2ed327…"; services.minecraft is given
// profiles in this form.
std::string undashed(std::string uuid) {
    std::erase(uuid, '-');
    return uuid;
}

// The rejection expected when a refresh fails for any reason other than a refused refresh token.
const json refresh_failed =
    error_value("refresh_failed", "Impossible de renouveler votre session. Reconnectez-vous.");

class SessionCommands : public ::testing::Test {
  protected:
    // Every test gets its own config with a free redirect port, a new session state and a clear
    // cancel flag, all in the registry the commands read.
    void SetUp() override {
        reset_launcher_log_for_tests();
        auto config = std::make_shared<AuthConfig>();
        config->client_id = "client-test";
        config->api_base_url = "https://api.test";
        config->redirect_port = testing_support::free_loopback_port();
        states.manage(std::move(config));
        states.manage(std::make_shared<SessionState>());
        states.manage(std::make_shared<LoginCancel>());
    }

    // Fails the test if background tasks are still running after 10 s, before the registry and the
    // shell they use are destroyed.
    void TearDown() override { EXPECT_TRUE(wait_for_idle_tasks(10s)); }

    SessionState& session() { return QV_STATE(states, SessionState); }

    // Stores accounts in order; the last one is active. Their refresh tokens are valid.
    void remember(const std::vector<std::pair<PlayerIdentity, std::string>>& accounts) {
        for (const auto& [account, token] : accounts) {
            ASSERT_TRUE(persist_session(app, account, token));
            // Without this, services.token would not recognise the token and a later refresh would
            // fail.
            services.token.accept_refresh_token(token);
        }
    }

    // Sets only the in-memory session token, under the current generation, and writes no file.
    void sign_in_in_memory(std::string token) {
        ASSERT_TRUE(
            set_current_session(session(), std::move(token), session_generation(session())));
    }

    // Captures stderr during the command so tests can check what was logged, for example that no
    // refresh token is printed.
    CommandAnswer call(std::string name, json args, std::string& console) {
        testing::internal::CaptureStderr();
        CommandAnswer answer =
            testing_support::call_command(std::move(name), std::move(args), app, states);
        console = testing::internal::GetCapturedStderr();
        return answer;
    }

    CommandAnswer call(std::string name, json args = json::object()) {
        std::string console;
        return call(std::move(name), std::move(args), console);
    }

    std::vector<json> progress() const {
        std::vector<json> payloads;
        for (const auto& event : app.events_named("auth-progress")) {
            payloads.push_back(event.payload);
        }
        return payloads;
    }

    // Decodes the form body of each request made to the token path and takes its refresh_token, or
    // "" when a request has none.
    std::vector<std::string> refresh_tokens_sent() const {
        std::vector<std::string> tokens;
        for (const auto& request : services.token.requests_to(MicrosoftTokenStandin::path)) {
            tokens.push_back(
                MicrosoftAuthorizeStandin::value_of(form_urldecode(request.body), "refresh_token")
                    .value_or(""));
        }
        return tokens;
    }

    testing_support::SignInServices services;
    testing_support::TempFolder data;
    // Declared after data because it is built from data's path; members are built in declaration
    // order.
    HeadlessShell app{data.path()};
    StateRegistry states;
};

TEST_F(SessionCommands, RestoreWithoutARememberedAccountGivesNullAndSendsNothing) {
    const CommandAnswer answer = call("restore_session");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(progress().empty());
    // Without a stored account no refresh is sent, and the accounts folder is never created.
    EXPECT_TRUE(services.token.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(data.path() / "accounts"));
}

TEST_F(SessionCommands, RestoreSignsTheActiveAccountInAgain) {
    // A is stored last, so it is the active account, and only its refresh token may be sent.
    remember({{account_b, refresh_b}, {account_a, refresh_a}});
    std::string console;
    const CommandAnswer answer = call("restore_session", json::object(), console);
    ASSERT_TRUE(answer.resolved) << answer.value << console;
    EXPECT_EQ(answer.value, to_json(account_a));
    EXPECT_EQ(refresh_tokens_sent(), std::vector<std::string>{refresh_a});

    const auto events = progress();
    // Progress goes from completed 0 to 5 out of a total of 5, which gives six events.
    ASSERT_EQ(events.size(), 6U);
    EXPECT_EQ(dump_compact(events[0]),
              R"({"completed":0,"total":5,"label":"Restauration de la session"})");
    EXPECT_EQ(events[5].at("completed"), 5);

    EXPECT_EQ(clone_session_token(session()), std::string(MinecraftServicesStandin::access_token));
    const auto active = load_active_account(app);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->uuid, account_a.uuid);
    // The stored refresh token is replaced by the one services.token issued during the refresh.
    EXPECT_EQ(active->refresh_token, services.token.last_issued()->refresh_token);
    EXPECT_EQ(console.find(refresh_a), std::string::npos);
}

TEST_F(SessionCommands, RestoreOfAnActiveAccountWithoutTokenFileGivesNull) {
    remember({{account_a, refresh_a}});
    std::filesystem::remove(data.path() / "accounts" / (account_a.uuid + ".token"));
    // A missing token file gives null without a refresh or any progress, and leaves the index
    // alone, so A is still listed.
    const CommandAnswer answer = call("restore_session");
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(call("list_accounts").value, json::array({to_json(account_a)}));
}

TEST_F(SessionCommands, OnlyARefusedRefreshTokenMakesTheRestoreForgetTheAccount) {
    struct Case {
        std::string name;
        std::optional<ScriptedReply> reply; // none: the endpoint does not know the token
        bool unreachable = false;
        bool forgotten = false;
    };
    // Only invalid_grant, with or without status 401, makes the account be forgotten.
    // invalid_client with 401 does not, so the status alone does not decide; other errors and an
    // unreachable endpoint keep the account too.
    const std::vector<Case> cases = {
        {"invalid_grant", std::nullopt, false, true},
        {"invalid_grant, status 401", MicrosoftTokenStandin::oauth_error("invalid_grant", 401),
         false, true},
        {"temporarily_unavailable", MicrosoftTokenStandin::oauth_error("temporarily_unavailable"),
         false, false},
        {"invalid_client", MicrosoftTokenStandin::oauth_error("invalid_client", 401), false, false},
        {"server error page", MicrosoftTokenStandin::html_error_page(502), false, false},
        {"no answer", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own folder and shell but shares the fixture's session, which
        // sign_in_in_memory resets below.
        testing_support::TempFolder case_data;
        HeadlessShell case_app{case_data.path()};
        // A was stored with a token the endpoint does not take (unless a canned reply answers).
        ASSERT_TRUE(persist_session(case_app, account_b, refresh_b));
        ASSERT_TRUE(persist_session(case_app, account_a, refresh_a + "x"));
        // Drops the previous case's canned reply, so a case without one gets services.token's
        // refusal of the unknown token.
        services.token.clear_script();
        if (c.reply) {
            services.token.reply_with(*c.reply);
        }
        const std::string token_variable = service_address_variable("microsoft-token");
        if (c.unreachable) {
            // Binding port 0 gets a free port from the system; closing the socket right after
            // leaves nothing listening there, so the refresh cannot connect.
            const int closed = testing_support::bind_loopback_socket(AF_INET, 0);
            sockaddr_in address{};
            socklen_t size = sizeof address;
            ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size);
            ::close(closed);
            ::setenv(
                token_variable.c_str(),
                ("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/token").c_str(),
                1);
        }
        sign_in_in_memory("previous-minecraft-token");

        testing::internal::CaptureStderr();
        const CommandAnswer answer =
            testing_support::call_command("restore_session", json::object(), case_app, states);
        const std::string console = testing::internal::GetCapturedStderr();
        ::setenv(token_variable.c_str(), services.token.url().c_str(), 1);

        EXPECT_TRUE(console.starts_with("[auth] échec du renouvellement de session: ")) << console;
        const auto index = read_account_index(case_app);
        // A forgotten account resolves to null, drops A from the index, makes B active, deletes
        // A's token file and clears the in-memory session. Any other failure rejects and leaves
        // the index, the active account and the previous session untouched.
        if (c.forgotten) {
            EXPECT_TRUE(answer.resolved);
            EXPECT_EQ(answer.value, nullptr);
            EXPECT_EQ(index.accounts, std::vector<PlayerIdentity>{account_b});
            EXPECT_EQ(index.active, account_b.uuid);
            EXPECT_FALSE(std::filesystem::exists(case_data.path() / "accounts" /
                                                 (account_a.uuid + ".token")));
            EXPECT_FALSE(clone_session_token(session()));
        } else {
            EXPECT_FALSE(answer.resolved);
            EXPECT_EQ(answer.value, refresh_failed);
            EXPECT_EQ(index.accounts, (std::vector<PlayerIdentity>{account_b, account_a}));
            EXPECT_EQ(index.active, account_a.uuid);
            EXPECT_EQ(clone_session_token(session()), "previous-minecraft-token");
        }
    }
}

TEST_F(SessionCommands, AChainFailureDuringTheRestoreKeepsTheAccount) {
    remember({{account_a, refresh_a}});
    // A 503 from services.xbox fails a later step of the chain, after the refresh token was
    // accepted.
    services.xbox.reply_with(ScriptedReply{503, "text/plain", "indisponible"});
    sign_in_in_memory("previous-minecraft-token");
    const CommandAnswer answer = call("restore_session");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, error_value("xbox_live_failed",
                                        "Impossible de contacter Xbox Live. Réessayez plus tard."));
    EXPECT_EQ(read_account_index(app).active, account_a.uuid);
    EXPECT_EQ(clone_session_token(session()), "previous-minecraft-token");
}

TEST_F(SessionCommands, SwitchSignsTheChosenAccountIn) {
    remember({{account_b, refresh_b}, {account_a, refresh_a}});
    // services.minecraft answers with B's profile, so the switched session reports B.
    services.minecraft.set_profile(undashed(account_b.uuid), account_b.username);
    sign_in_in_memory("token-of-a");

    const CommandAnswer answer = call("switch_account", {{"uuid", account_b.uuid}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value, to_json(account_b));
    EXPECT_EQ(refresh_tokens_sent(), std::vector<std::string>{refresh_b});
    EXPECT_EQ(dump_compact(progress().front()),
              R"({"completed":0,"total":5,"label":"Changement de compte"})");
    EXPECT_EQ(read_account_index(app).active, account_b.uuid);
    EXPECT_EQ(clone_session_token(session()), std::string(MinecraftServicesStandin::access_token));
}

TEST_F(SessionCommands, SwitchToAnAccountWithoutTokenIsAnInvalidSession) {
    remember({{account_a, refresh_a}});
    sign_in_in_memory("token-of-a");
    // An unknown account and path-like or empty ids all give the same error and log line, before
    // any progress event or token request.
    for (const std::string& uuid : std::vector<std::string>{account_b.uuid, "..", "a/b", ""}) {
        SCOPED_TRACE(uuid);
        std::string console;
        const CommandAnswer answer = call("switch_account", {{"uuid", uuid}}, console);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, error_value("invalid_session", "La session locale est invalide."));
        EXPECT_EQ(console, "[auth] session locale invalide: compte introuvable\n");
    }
    EXPECT_TRUE(progress().empty());
    EXPECT_TRUE(services.token.requests().empty());
    EXPECT_EQ(read_account_index(app).active, account_a.uuid);
    EXPECT_EQ(clone_session_token(session()), "token-of-a");
}

TEST_F(SessionCommands, AFailedSwitchKeepsThePreviousAccountAndSession) {
    remember({{account_b, refresh_b}, {account_a, refresh_a}});
    sign_in_in_memory("token-of-a");
    // Only the login path of services.minecraft refuses with too many requests, so the failure
    // comes at the end of the chain.
    services.minecraft.reply_with(MinecraftServicesStandin::too_many_requests(std::nullopt),
                                  std::string(MinecraftServicesStandin::login_path));
    const CommandAnswer answer = call("switch_account", {{"uuid", account_b.uuid}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value.at("kind"), "rate_limited");
    EXPECT_EQ(read_account_index(app).active, account_a.uuid);
    EXPECT_EQ(clone_session_token(session()), "token-of-a");
}

TEST_F(SessionCommands, LogoutForgetsTheActiveAccountAndEndsTheSession) {
    remember({{account_b, refresh_b}, {account_c, refresh_c}, {account_a, refresh_a}});
    sign_in_in_memory("token-of-a");
    const CommandAnswer answer = call("logout");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    const auto index = read_account_index(app);
    // A was stored last and is removed; of the remaining B and C, B becomes active.
    EXPECT_EQ(index.accounts, (std::vector<PlayerIdentity>{account_b, account_c}));
    EXPECT_EQ(index.active, account_b.uuid);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "accounts" / (account_a.uuid + ".token")));
    EXPECT_FALSE(clone_session_token(session()));

    // Signed out with nothing stored: still null, and nothing is created.
    testing_support::TempFolder empty;
    HeadlessShell empty_app{empty.path()};
    // With no account files, logout still resolves null and does not write an index.
    EXPECT_EQ(testing_support::call_command("logout", json::object(), empty_app, states).value,
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(empty.path() / "accounts" / "index.json"));
}

TEST_F(SessionCommands, ListGivesTheAccountsInIndexOrder) {
    EXPECT_EQ(call("list_accounts").value, json::array());
    remember({{account_b, refresh_b}, {account_a, refresh_a}, {account_c, refresh_c}});
    // The order is the order in which accounts were stored, not the order of their ids.
    EXPECT_EQ(
        dump_compact(call("list_accounts").value),
        dump_compact(json::array({to_json(account_b), to_json(account_a), to_json(account_c)})));
    // An index that is not valid JSON gives an empty list instead of an error.
    testing_support::write_text(data.path() / "accounts" / "index.json", "{ pas du json");
    EXPECT_EQ(call("list_accounts").value, json::array());
}

TEST_F(SessionCommands, RemovingTheSignedInAccountLeavesTheSessionInMemory) {
    remember({{account_b, refresh_b}, {account_a, refresh_a}});
    sign_in_in_memory("token-of-a");
    const CommandAnswer answer = call("remove_account", {{"uuid", account_a.uuid}});
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(call("list_accounts").value, json::array({to_json(account_b)}));
    // Unlike logout, removing the active account leaves no account active, while the in-memory
    // token stays.
    EXPECT_EQ(read_account_index(app).active, std::nullopt);
    EXPECT_FALSE(load_active_account(app));
    EXPECT_EQ(clone_session_token(session()), "token-of-a");

    // Without uuid the dispatcher rejects the call with its argument error, and no account is
    // removed.
    const CommandAnswer refused = call("remove_account");
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.value, "invalid args `uuid` for command `remove_account`: command "
                             "remove_account missing required key uuid");
    EXPECT_EQ(call("list_accounts").value, json::array({to_json(account_b)}));
}

TEST_F(SessionCommands, CancelLoginWithoutASignInOnlySetsTheFlag) {
    const CommandAnswer answer = call("cancel_login");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    // The flag stays set after the call when no sign-in is running.
    EXPECT_TRUE(QV_STATE(states, LoginCancel).cancelled);
}

// A sign-out or a removal made while a restore is running is not undone when it ends.
TEST_F(SessionCommands, ASignOutOrRemovalDuringARestoreStands) {
    for (const std::string command : {"logout", "remove_account"}) {
        SCOPED_TRACE(command);
        testing_support::TempFolder case_data;
        HeadlessShell case_app{case_data.path()};
        ASSERT_TRUE(persist_session(case_app, account_b, refresh_b));
        ASSERT_TRUE(persist_session(case_app, account_a, refresh_a));
        services.token.accept_refresh_token(refresh_a);
        services.minecraft.clear_script();
        // services.minecraft holds each reply for 500 ms, so the restore is still running when the
        // other command arrives.
        services.minecraft.stall_for(500ms);
        const std::size_t minecraft_requests = services.minecraft.requests().size();

        // Shared so both the resolve and the reject callbacks can hold the promise after
        // invoke_handler returns and the restore goes on in the background.
        auto answer = std::make_shared<std::promise<CommandAnswer>>();
        auto answered = answer->get_future();
        ASSERT_TRUE(app::invoke_handler(
            app::Call{"restore_session", json::object(),
                      app::Responder{[answer](json value) {
                                         answer->set_value({true, std::move(value)});
                                     },
                                     [answer](json value) {
                                         answer->set_value({false, std::move(value)});
                                     }}},
            case_app, states));
        // Waits, for at most 2000 × 5 ms = 10 s, until the restore has reached services.minecraft,
        // so the command below lands in the middle of it.
        for (int i = 0; i < 2000 && services.minecraft.requests().size() == minecraft_requests;
             ++i) {
            std::this_thread::sleep_for(5ms);
        }
        const json args = command == "logout" ? json::object() : json{{"uuid", account_a.uuid}};
        EXPECT_TRUE(testing_support::call_command(command, args, case_app, states).resolved);

        // The restore then ends as cancelled, and its end does not bring back A's account, token
        // file or session. logout leaves B active, while remove_account leaves no account active.
        ASSERT_EQ(answered.wait_for(20s), std::future_status::ready);
        const CommandAnswer restored = answered.get();
        EXPECT_FALSE(restored.resolved);
        EXPECT_EQ(restored.value, error_value("cancelled", "Connexion annulée."));
        const auto index = read_account_index(case_app);
        EXPECT_EQ(index.accounts, std::vector<PlayerIdentity>{account_b});
        EXPECT_EQ(index.active, command == "logout" ? std::optional(account_b.uuid) : std::nullopt);
        EXPECT_FALSE(
            std::filesystem::exists(case_data.path() / "accounts" / (account_a.uuid + ".token")));
        EXPECT_FALSE(clone_session_token(session()));
        // Clears the stall, so it does not slow the next case.
        services.minecraft.clear_script();
    }
}

} // namespace
} // namespace qv::auth
