/*
 * Drives the login and cancel_login commands end to end through the dispatcher. A
 * ScriptedBrowserShell opens the Microsoft authorize URL and follows its redirects to the loopback
 * listener the sign-in starts, and the login chain then runs against the local services. The Login
 * fixture registers an AuthConfig with a free loopback port, a SessionState and a LoginCancel in
 * the state registry; teardown waits for background tasks and the browser to go idle. The tests
 * check the PKCE authorization request and code exchange, the order of log lines, and that the
 * redirect is answered only after the account is stored. They also cover cancellation, and each
 * failure's error, console line and error page.
 */
#include "app/dispatcher.hpp"
#include "auth/accounts_store.hpp"
#include "auth/pkce.hpp"
#include "auth/redirect_listener.hpp"
#include "core/launcher_log.hpp"
#include "core/session.hpp"
#include "core/shared_states.hpp"
#include "core/tasks.hpp"
#include "standins/scripted_browser.hpp"
#include "support/command_calls.hpp"
#include "support/keyring_session.hpp"
#include "support/log_texts.hpp"
#include "support/loopback_port.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using standins::MicrosoftAuthorizeStandin;
using standins::MicrosoftTokenStandin;
using standins::MinecraftServicesStandin;
using standins::ScriptedBrowserShell;
using testing_support::call_command;
using testing_support::CommandAnswer;
using testing_support::error_value;
using testing_support::launcher_texts;

const std::string profile_uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
// The message every microsoft_auth_failed case expects, including a browser that cannot be opened
// and a redirect port already in use.
const std::string microsoft_failed =
    "La connexion avec votre compte Microsoft a échoué. Réessayez.";

// Standard error without the one-time notice that no system keyring answers.
std::string without_keyring_notice(const std::string& console) {
    std::string kept;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("[trousseau] ")) {
            // Every kept line ends in a newline, including a final line that had none.
            kept.append(line).push_back('\n');
        }
    }
    return kept;
}

// Keys in request order, so a test can check the order of parameters and not only whether they are
// present.
std::vector<std::string> keys_of(const FormPairs& pairs) {
    std::vector<std::string> keys;
    for (const auto& pair : pairs) {
        keys.push_back(pair.first);
    }
    return keys;
}

// A missing key reads as <absent>, so the comparison fails with a readable value.
std::string value_of(const FormPairs& pairs, std::string_view key) {
    return MicrosoftAuthorizeStandin::value_of(pairs, key).value_or("<absent>");
}

class Login : public ::testing::Test {
  protected:
    // The token service accepts only client-test and is tied to the authorize service by
    // approve_from. A code the authorize service never handed out is refused.
    void SetUp() override {
        reset_launcher_log_for_tests();
        services.token.expect_client_id("client-test");
        services.token.approve_from(services.authorize);
        auto config = std::make_shared<AuthConfig>();
        config->client_id = "client-test";
        config->api_base_url = "https://api.test";
        // A free port is picked for each test and kept in port to build the expected redirect URI
        // and log lines.
        config->redirect_port = testing_support::free_loopback_port();
        port = config->redirect_port;
        states.manage(std::move(config));
        // The login and cancel_login handlers look up these states through the registry.
        states.manage(std::make_shared<SessionState>());
        states.manage(std::make_shared<LoginCancel>());
    }

    void TearDown() override {
        // Waits up to 10 s each for background tasks and for the browser, so neither still uses
        // the fixture's members when they are destroyed.
        EXPECT_TRUE(wait_for_idle_tasks(10s));
        EXPECT_TRUE(browser.wait_until_idle(10s));
    }

    SessionState& session() { return QV_STATE(states, SessionState); }

    // Starts a command without waiting for its answer.
    std::future<CommandAnswer> start(std::string name, json args = json::object()) {
        // The promise is shared by both responder callbacks: resolve stores resolved true, reject
        // stores false, each with the answered value.
        auto answer = std::make_shared<std::promise<CommandAnswer>>();
        std::future<CommandAnswer> answered = answer->get_future();
        EXPECT_TRUE(app::invoke_handler(
            app::Call{std::move(name), std::move(args),
                      app::Responder{[answer](json value) {
                                         answer->set_value({true, std::move(value)});
                                     },
                                     [answer](json value) {
                                         answer->set_value({false, std::move(value)});
                                     }}},
            browser, states));
        return answered;
    }

    // Waits until the sign-in listens for the redirect.
    void wait_for_listener() {
        // The log line that says the listener is up; it names this test's port.
        const std::string listening =
            "[connexion] Serveur de redirection local en écoute sur le port " +
            std::to_string(port);
        // Polls the launcher log up to 1000 times, 5 ms apart (about 5 s), before failing.
        for (int i = 0; i < 1000; ++i) {
            for (const std::string& text : launcher_texts()) {
                if (text == listening) {
                    return;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << "the sign-in never listened";
    }

    CommandAnswer login(std::string& console) {
        testing::internal::CaptureStderr();
        // call_command returns the answer itself, and standard error is captured only around that
        // call.
        CommandAnswer answer = call_command("login", json::object(), browser, states);
        console = testing::internal::GetCapturedStderr();
        return answer;
    }

    std::vector<std::string> site_pages() const {
        std::vector<std::string> pages;
        for (const auto& visit : services.site.visits()) {
            // Each community site visit as its path, with ?reason appended when the visit carried
            // a reason.
            pages.push_back(visit.reason.empty() ? visit.path : visit.path + "?" + visit.reason);
        }
        return pages;
    }

    testing_support::SignInServices services;
    testing_support::TempFolder data;
    ScriptedBrowserShell browser{data.path()};
    StateRegistry states;
    std::uint16_t port = 0;
};

TEST_F(Login, SignsInThroughTheBrowserAndAnswersItOnceTheAccountIsStored) {
    // What was true when the browser's redirect got its answer.
    std::promise<std::pair<AccountIndex, std::vector<json>>> at_answer;
    // Runs when the browser gets an answer. For the loopback redirect it records the account index
    // and the progress events at that moment, to show they existed before the redirect was
    // answered.
    browser.on_answer([&](const ScriptedBrowserShell::Step& step) {
        if (step.url.starts_with("http://localhost:")) {
            std::vector<json> progress;
            for (const auto& event : browser.events_named("auth-progress")) {
                progress.push_back(event.payload);
            }
            at_answer.set_value({read_account_index(browser), progress});
        }
    });

    std::string console;
    const CommandAnswer answer = login(console);
    ASSERT_TRUE(answer.resolved) << answer.value << console;
    EXPECT_EQ(dump_compact(answer.value),
              R"({"uuid":")" + profile_uuid + R"(","username":"Notch"})");
    ASSERT_TRUE(browser.wait_until_idle(10s));

    // The authorization request: seven pairs in order, PKCE S256.
    const std::string redirect_uri = "http://localhost:" + std::to_string(port);
    const auto authorize = services.authorize.requests();
    ASSERT_EQ(authorize.size(), 1U);
    const FormPairs& query = authorize[0].query;
    EXPECT_EQ(keys_of(query),
              (std::vector<std::string>{"response_type", "client_id", "state", "code_challenge",
                                        "code_challenge_method", "redirect_uri", "scope"}));
    EXPECT_EQ(value_of(query, "response_type"), "code");
    EXPECT_EQ(value_of(query, "client_id"), "client-test");
    // A 43-character challenge is the length of an unpadded base64url SHA-256 digest, as S256
    // gives.
    EXPECT_EQ(value_of(query, "state").size(), 22U);
    EXPECT_EQ(value_of(query, "code_challenge").size(), 43U);
    EXPECT_EQ(value_of(query, "code_challenge_method"), "S256");
    EXPECT_EQ(value_of(query, "redirect_uri"), redirect_uri);
    EXPECT_EQ(value_of(query, "scope"), "XboxLive.signin offline_access");
    // The raw target shows the form encoding: the redirect URI is percent-encoded and the space in
    // the scope is written as +.
    EXPECT_NE(authorize[0].target.find("&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                                       std::to_string(port) +
                                       "&scope=XboxLive.signin+offline_access"),
              std::string::npos)
        << authorize[0].target;
    // The browser opened the authorize service's URL with this same query, and only once.
    EXPECT_EQ(browser.opened(),
              std::vector<std::string>{services.authorize.url() +
                                       authorize[0].target.substr(authorize[0].target.find('?'))});

    // The code exchange carries the verifier of that challenge.
    const auto exchanges = services.token.requests_to(MicrosoftTokenStandin::path);
    ASSERT_EQ(exchanges.size(), 1U);
    // The exchange body is form-encoded, so it is decoded to read its pairs.
    const FormPairs form = form_urldecode(exchanges[0].body);
    EXPECT_EQ(value_of(form, "grant_type"), "authorization_code");
    EXPECT_EQ(value_of(form, "redirect_uri"), redirect_uri);
    EXPECT_EQ(value_of(form, "client_id"), "client-test");
    const std::string verifier = value_of(form, "code_verifier");
    EXPECT_EQ(verifier.size(), 43U);
    // Hashing the verifier reproduces the challenge sent earlier, which ties the exchange to that
    // authorization request.
    EXPECT_EQ(pkce_challenge(verifier), value_of(query, "code_challenge"));

    // The browser went from the authorize page to the loopback redirect, which answered only once
    // the account was stored and step 5 sent, and on to the success page.
    const auto navigations = browser.navigations();
    ASSERT_EQ(navigations.size(), 1U);
    const auto& steps = navigations[0].steps;
    ASSERT_EQ(steps.size(), 3U);
    // Three steps: authorize answers 302 to the loopback with a code, the loopback answers 302 to
    // the success page, and the site answers 200.
    EXPECT_EQ(steps[0].status, 302);
    EXPECT_TRUE(steps[0].location.starts_with(redirect_uri + "?code=")) << steps[0].location;
    EXPECT_EQ(steps[1].status, 302);
    EXPECT_EQ(steps[1].location, services.site.url() + "/login-success");
    EXPECT_EQ(steps[2].status, 200);
    EXPECT_EQ(site_pages(), std::vector<std::string>{"/login-success"});

    auto answered = at_answer.get_future();
    // The on_answer callback must already have run, so the future is ready with no wait.
    ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
    const auto [index_then, progress_then] = answered.get();
    EXPECT_EQ(index_then.active, profile_uuid);
    EXPECT_EQ(index_then.accounts, (std::vector<PlayerIdentity>{{profile_uuid, "Notch"}}));
    // Six events by then: step 0 while waiting for Microsoft, then the chain's five.
    ASSERT_EQ(progress_then.size(), 6U);
    EXPECT_EQ(dump_compact(progress_then.front()),
              R"({"completed":0,"total":5,"label":"En attente de la connexion Microsoft"})");
    EXPECT_EQ(progress_then.back().at("completed"), 5);

    // Unlike the chain alone, the login command sets the session to the Minecraft access token.
    EXPECT_EQ(clone_session_token(session()), std::string(MinecraftServicesStandin::access_token));

    const std::vector<std::string> texts = launcher_texts();
    // Compares only the first eight log lines, or fewer if the log is shorter: they run from
    // opening the browser to the Microsoft token exchange, and the chain's own lines follow.
    const std::vector<std::string> first_lines(
        texts.begin(), texts.begin() + std::min<std::ptrdiff_t>(std::ssize(texts), 8));
    EXPECT_EQ(first_lines, (std::vector<std::string>{
                               "[connexion] Ouverture du navigateur pour la connexion Microsoft…",
                               "[connexion] Serveur de redirection local en écoute sur le port " +
                                   std::to_string(port),
                               "[connexion] Redirection capturée",
                               "[connexion] Redirection reçue, analyse de l'URL…",
                               "[connexion] URL de redirection analysée, vérification CSRF…",
                               "[connexion] CSRF OK, échange du code contre des jetons Microsoft…",
                               "[connexion] Jetons Microsoft reçus",
                               "[connexion] Code Microsoft reçu, échange de jetons OK",
                           }));

    // No secret of the sign-in on standard error or in the launcher log.
    const auto issued = services.token.last_issued();
    ASSERT_TRUE(issued);
    // The code, the verifier and every token issued to this sign-in.
    const std::vector<std::string> secrets = {value_of(form, "code"), verifier,
                                              issued->access_token, issued->refresh_token,
                                              std::string(MinecraftServicesStandin::access_token)};
    for (const std::string& secret : secrets) {
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
        for (const std::string& text : texts) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        }
    }
}

TEST_F(Login, CancelLoginEndsAWaitingSignIn) {
    // The user has not approved yet: the browser stays on the authorize page.
    services.authorize.answer_with([](const FormPairs&) { return std::nullopt; });
    // start returns at once, so the test can cancel while login still waits for the redirect.
    auto answer = start("login");
    wait_for_listener();

    // cancel_login answers with null.
    EXPECT_EQ(call_command("cancel_login", json::object(), browser, states).value, nullptr);
    // The listener's own wait limit, which ends the wait the same way, is minutes away: only the
    // cancel ends it within half of it.
    ASSERT_EQ(answer.wait_for(ListenerTimings{}.wait_limit / 2), std::future_status::ready);

    const CommandAnswer cancelled = answer.get();
    EXPECT_FALSE(cancelled.resolved);
    EXPECT_EQ(cancelled.value, error_value("cancelled", "Connexion annulée."));
    // The last log line records the abandoned wait. The site gets no visit because no redirect
    // ever arrived.
    EXPECT_EQ(launcher_texts().back(), "[connexion] Attente de la redirection abandonnée");
    EXPECT_TRUE(site_pages().empty());
    EXPECT_FALSE(clone_session_token(session()));
    // The cancel flag stays set after the cancelled login ends.
    EXPECT_TRUE(QV_STATE(states, LoginCancel).cancelled);
}

TEST_F(Login, AnEarlierCancelDoesNotStopTheNextSignIn) {
    // A cancel with no sign-in in progress does not carry over: the next login clears the flag and
    // succeeds.
    EXPECT_EQ(call_command("cancel_login", json::object(), browser, states).value, nullptr);
    std::string console;
    const CommandAnswer answer = login(console);
    EXPECT_TRUE(answer.resolved) << answer.value << console;
    EXPECT_FALSE(QV_STATE(states, LoginCancel).cancelled);
}

TEST_F(Login, EachFailureAfterTheRedirectSendsTheBrowserToTheErrorPage) {
    using Query = std::function<FormPairs(const std::string& state)>;
    struct Case {
        std::string name;
        Query query; // none: the normal approval
        // Scripts the services or the case's data folder before the run.
        std::function<void(testing_support::SignInServices&, const std::filesystem::path&)> setup;
        json error;
        std::string console; // the line on standard error, or the start of it
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"access denied",
         [](const std::string& state) {
             return FormPairs{{"error", "access_denied"},
                              {"error_description", "The user has denied access."},
                              {"state", state}};
         },
         {},
         error_value("cancelled", "Connexion annulée."),
         "",
         "cancelled"},
        {"another error",
         [](const std::string& state) {
             return FormPairs{{"error", "server_error"}, {"state", state}};
         },
         {},
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: Microsoft a renvoyé une erreur: server_error\n",
         "microsoft"},
        {"error and code",
         [](const std::string& state) {
             return FormPairs{
                 {"code", "M.code"}, {"error", "interaction_required"}, {"state", state}};
         },
         {},
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: Microsoft a renvoyé une erreur: interaction_required\n",
         "microsoft"},
        {"no code",
         [](const std::string& state) {
             return FormPairs{{"xcode", "M.code"}, {"state", state}};
         },
         {},
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: code d'autorisation manquant\n",
         "microsoft"},
        {"no state",
         [](const std::string&) {
             return FormPairs{{"code", "M.code"}};
         },
         {},
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: paramètre state manquant\n",
         "microsoft"},
        {"state differing in one byte",
         [](const std::string& state) {
             std::string forged = state;
             // Flips the last character so the state differs in exactly one byte; choosing B when
             // it was A keeps it different.
             forged.back() = forged.back() == 'A' ? 'B' : 'A';
             return FormPairs{{"code", "M.code"}, {"state", forged}};
         },
         {},
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: le paramètre state ne correspond pas (CSRF)\n",
         "microsoft"},
        {"code refused by the token endpoint",
         [](const std::string& state) {
             // The token service never issued this code, so it refuses it. The console tail
             // varies, so only the start is matched.
             return FormPairs{{"code", "M.never-issued"}, {"state", state}};
         },
         {},
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: ",
         "microsoft"},
        {"no refresh token",
         {},
         [](testing_support::SignInServices& s, const std::filesystem::path&) {
             // The token reply lacks a refresh token, which the sign-in requires.
             s.token.omit_refresh_token(true);
         },
         error_value("microsoft_auth_failed", microsoft_failed),
         "[auth] échec Microsoft OAuth: aucun refresh_token retourné (scope offline_access "
         "manquant ?)\n",
         "microsoft"},
        {"rate limited",
         {},
         [](testing_support::SignInServices& s, const std::filesystem::path&) {
             // A 429 on the Minecraft login after Microsoft succeeded, with the same message as
             // the chain test.
             s.minecraft.reply_with(MinecraftServicesStandin::too_many_requests("90"),
                                    std::string(MinecraftServicesStandin::login_path));
         },
         error_value("rate_limited",
                     "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez."),
         "[auth] limite de requêtes Minecraft Services (429), Retry-After: Some(90)\n",
         "rate_limited"},
        {"account not stored",
         {},
         [](testing_support::SignInServices&, const std::filesystem::path& data_dir) {
             // A file where the accounts folder should be.
             testing_support::write_text(data_dir / "accounts", "pas un dossier");
         },
         error_value("invalid_session", "La session locale est invalide."),
         "[auth] session locale invalide: ",
         "unknown"},
    };
    // Cases share the fixture's services and states, but each one gets its own folder and browser.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder case_data;
        ScriptedBrowserShell case_browser{case_data.path()};
        // A case with a query scripts the authorize answer; one without restores the normal
        // approval left changed by an earlier case.
        if (c.query) {
            services.authorize.answer_with([query = c.query](const FormPairs& request) {
                return std::optional<FormPairs>(query(value_of(request, "state")));
            });
        } else {
            services.token.approve_from(services.authorize);
        }
        // Resets the token and Minecraft scripts so an earlier case's setup does not affect this
        // one.
        services.token.omit_refresh_token(false);
        services.minecraft.clear_script();
        if (c.setup) {
            c.setup(services, case_data.path());
        }
        // Counts earlier visits so that only this case's visit is checked.
        const std::size_t site_visits = services.site.visits().size();

        testing::internal::CaptureStderr();
        const CommandAnswer answer = call_command("login", json::object(), case_browser, states);
        const std::string console = without_keyring_notice(testing::internal::GetCapturedStderr());
        ASSERT_TRUE(case_browser.wait_until_idle(10s));

        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, c.error);
        if (c.console.empty()) {
            EXPECT_EQ(console, "");
        } else {
            EXPECT_TRUE(console.starts_with(c.console)) << console;
        }
        const auto visits = services.site.visits();
        // Each failure sends the browser to exactly one page: the error page carrying the kind's
        // reason word.
        ASSERT_EQ(visits.size(), site_visits + 1);
        EXPECT_EQ(visits.back().path, "/login-error");
        EXPECT_EQ(visits.back().reason, c.reason);
        EXPECT_FALSE(clone_session_token(session()));
    }
}

TEST_F(Login, ABrowserThatCannotBeOpenedFailsBeforeListening) {
    // Opening the browser fails, so login fails before it starts the listener, and no log line
    // says it is listening.
    browser.fail_open("aucun navigateur par défaut");
    std::string console;
    const CommandAnswer answer = login(console);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, error_value("microsoft_auth_failed", microsoft_failed));
    EXPECT_EQ(
        console,
        "[auth] échec Microsoft OAuth: ouverture du navigateur: aucun navigateur par défaut\n");
    for (const std::string& text : launcher_texts()) {
        EXPECT_EQ(text.find("en écoute"), std::string::npos) << text;
    }
}

TEST_F(Login, ARedirectPortInUseFailsAfterTheBrowserWasOpened) {
    services.authorize.answer_with([](const FormPairs&) { return std::nullopt; });
    // Holds the redirect port with a listening socket, so the sign-in cannot listen there. The
    // authorize page never redirects, so nothing reaches the holder.
    const int holder = testing_support::bind_loopback_socket(AF_INET, port);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    std::string console;
    const CommandAnswer answer = login(console);
    ::close(holder);

    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, error_value("microsoft_auth_failed", microsoft_failed));
    EXPECT_TRUE(console.starts_with("[auth] échec Microsoft OAuth: serveur de redirection local: "))
        << console;
    // The browser was opened before the listener failed, as the single opened URL shows.
    EXPECT_EQ(browser.opened().size(), 1U);
}

} // namespace
} // namespace qv::auth
