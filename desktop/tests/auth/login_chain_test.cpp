/*
 * Runs complete_login_chain, which turns Microsoft tokens into a stored Minecraft account, against
 * the services SignInServices starts on the loopback address. It checks each request the chain
 * sends, the auth-progress events it emits through a HeadlessShell, the [connexion] lines of the
 * launcher log, what reaches standard error and what lands in the account store. The LoginChain
 * fixture captures standard error around each run and resets the launcher log before and after
 * every test, so connection_lines sees only the current run. A table test walks every failure
 * point, from building the HTTP client to storing the account.
 */
#include "auth/accounts_store.hpp"
#include "auth/auth_progress.hpp"
#include "auth/current_session.hpp"
#include "auth/login_chain.hpp"
#include "auth/login_pages.hpp"
#include "core/launcher_log.hpp"
#include "core/service_address.hpp"
#include "support/headless_shell.hpp"
#include "support/keyring_session.hpp"
#include "support/log_texts.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace qv::auth {
namespace {

using standins::MinecraftServicesStandin;
using standins::XboxUserAuthStandin;
using standins::XstsStandin;
using testing_support::SignInServices;
using testing_support::TempFolder;

// Every run starts from these tokens: the access token must show up in the Xbox Live request body,
// and the refresh token in the stored account.
const MicrosoftTokens microsoft{"EwBQA-test-microsoft-access-token",
                                "M.C5_BAY.-test-refresh-token"};
// The profile id that comes back from the Minecraft services; it is checked in the outcome, the
// store and the last log line of a successful chain.
const std::string uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";

// Every secret the chain handles: none may reach standard error or the launcher log.
const std::vector<std::string> secrets = {
    microsoft.access_token, microsoft.refresh_token, std::string(XboxUserAuthStandin::token),
    std::string(XstsStandin::token), std::string(MinecraftServicesStandin::access_token)};

// Searches the captured console and every launcher log line for each secret; a failure names both
// the secret and the text it was found in.
void expect_no_secret(const std::string& console) {
    for (const std::string& secret : secrets) {
        EXPECT_EQ(console.find(secret), std::string::npos) << secret << " in " << console;
        for (const std::string& line : testing_support::launcher_texts()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        }
    }
}

// Overwrites a service's address variable (third argument 1), so the chain sends that service's
// requests to url for the rest of the process.
void point_at(std::string_view service, const std::string& url) {
    ::setenv(service_address_variable(service).c_str(), url.c_str(), 1);
}

// getline strips each newline and this adds it back, so every kept line ends in one, including a
// final line that had none.
std::string lines_not_starting_with(const std::string& text, std::string_view prefix) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(prefix)) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Keeps only the chain's [connexion] lines, moving each one out of the list launcher_texts
// returned; each call reads the log afresh.
std::vector<std::string> connection_lines() {
    std::vector<std::string> lines;
    for (std::string& text : testing_support::launcher_texts()) {
        if (text.starts_with("[connexion] ")) {
            lines.push_back(std::move(text));
        }
    }
    return lines;
}

// The payloads of the auth-progress events the shell recorded, in the order events_named gives
// them.
std::vector<json> progress_payloads(const HeadlessShell& shell) {
    std::vector<json> payloads;
    for (const auto& event : shell.events_named("auth-progress")) {
        payloads.push_back(event.payload);
    }
    return payloads;
}

// The five steps the chain announces, at index 0 to 4. A chain that got through step n has sent
// first_steps(n).
const std::vector<AuthProgress> chain_steps = {
    {1, 5, "Connexion à Xbox Live"},
    {2, 5, "Vérification du compte Xbox"},
    {3, 5, "Connexion à Minecraft"},
    {4, 5, "Récupération du profil"},
    {5, 5, "Connecté"},
};

// Converts the first count steps to JSON: count 0 gives an empty list, and count must not exceed
// the five entries of chain_steps.
std::vector<json> first_steps(std::size_t count) {
    std::vector<json> payloads;
    for (std::size_t i = 0; i < count; ++i) {
        payloads.push_back(to_json(chain_steps[i]));
    }
    return payloads;
}

// A full successful chain logs a start line and a done line for each of its four requests. The
// last line carries the player's name and uuid.
const std::vector<std::string> success_lines = {
    "[connexion] Xbox Live…",
    "[connexion] Xbox Live OK",
    "[connexion] Vérification du compte Xbox (XSTS)…",
    "[connexion] XSTS OK",
    "[connexion] Connexion à Minecraft Services…",
    "[connexion] Minecraft Services OK",
    "[connexion] Récupération du profil…",
    "[connexion] Profil récupéré : Notch (" + uuid + ")",
};

// Each test gets fresh services, a temporary folder backing the shell's store, and a SessionState
// at its first generation.
class LoginChain : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // Runs the chain in the fixture's shell under the session's current generation, so no sign-out
    // can have overtaken it.
    Result<LoginOutcome> run(bool progress, std::string& console) {
        return run_in(shell, session_generation(session), progress, console);
    }

    // Lets a test choose the shell and the generation. Standard error is captured only around the
    // chain call and handed back through console.
    Result<LoginOutcome> run_in(Shell& app, std::uint64_t generation, bool progress,
                                std::string& console) {
        testing::internal::CaptureStderr();
        auto outcome = complete_login_chain(app, session, generation, microsoft, progress);
        console = testing::internal::GetCapturedStderr();
        return outcome;
    }

    // Members are built in declaration order, so data exists before shell takes its path.
    SignInServices services;
    TempFolder data;
    HeadlessShell shell{data.path()};
    SessionState session;
};

TEST_F(LoginChain, SignsInThroughTheFourServicesAndStoresTheAccount) {
    std::string console;
    const auto outcome = run(true, console);
    ASSERT_TRUE(outcome) << outcome.error().message << console;
    EXPECT_EQ(outcome->player.uuid, uuid);
    EXPECT_EQ(outcome->player.username, "Notch");
    EXPECT_EQ(outcome->access_token, MinecraftServicesStandin::access_token);

    // Exactly one Xbox Live user authentication request. It carries the Microsoft access token as
    // the RPS ticket after d=, and no User-Agent header.
    const auto xbox = services.xbox.requests();
    ASSERT_EQ(xbox.size(), 1u);
    EXPECT_EQ(xbox[0].method, "POST");
    EXPECT_EQ(xbox[0].path, "/user/authenticate");
    EXPECT_EQ(xbox[0].header("Accept"), "application/json");
    EXPECT_EQ(xbox[0].header("Content-Type"), "application/json");
    EXPECT_EQ(xbox[0].header("User-Agent"), std::nullopt);
    EXPECT_EQ(xbox[0].body, R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=)" +
                                microsoft.access_token +
                                R"(","SiteName":"user.auth.xboxlive.com"},)"
                                R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");

    // The XSTS request passes on the token from the Xbox Live reply as its single user token.
    const auto xsts = services.xsts.requests();
    ASSERT_EQ(xsts.size(), 1u);
    EXPECT_EQ(xsts[0].method, "POST");
    EXPECT_EQ(xsts[0].path, "/xsts/authorize");
    EXPECT_EQ(xsts[0].header("Accept"), "application/json");
    EXPECT_EQ(xsts[0].header("Content-Type"), "application/json");
    EXPECT_EQ(xsts[0].body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")" +
                                std::string(XboxUserAuthStandin::token) +
                                R"("]},"RelyingParty":"rp://api.minecraftservices.com/",)"
                                R"("TokenType":"JWT"})");

    const auto minecraft = services.minecraft.requests();
    // Two Minecraft requests: the Xbox login, then the profile fetch, which uses the access token
    // that the login returned as its bearer token.
    ASSERT_EQ(minecraft.size(), 2u);
    EXPECT_EQ(minecraft[0].method, "POST");
    EXPECT_EQ(minecraft[0].path, "/authentication/login_with_xbox");
    EXPECT_EQ(minecraft[0].header("Content-Type"), "application/json");
    EXPECT_EQ(minecraft[0].header("Accept"), std::nullopt);
    // The user hash of the XSTS reply, not the Xbox Live one.
    EXPECT_EQ(minecraft[0].body, R"({"identityToken":"XBL3.0 x=)" +
                                     std::string(XstsStandin::user_hash) + ";" +
                                     std::string(XstsStandin::token) + R"("})");
    EXPECT_EQ(minecraft[1].method, "GET");
    EXPECT_EQ(minecraft[1].path, "/minecraft/profile");
    EXPECT_EQ(minecraft[1].header("Authorization"),
              "Bearer " + std::string(MinecraftServicesStandin::access_token));
    // Only the login goes without the HTTP client's default.
    EXPECT_EQ(minecraft[1].header("Accept"), "*/*");

    // All five steps were announced in order. The first one serializes with its keys in completed,
    // total, label order.
    EXPECT_EQ(progress_payloads(shell), first_steps(5));
    EXPECT_EQ(dump_compact(shell.events_named("auth-progress").front().payload),
              R"({"completed":1,"total":5,"label":"Connexion à Xbox Live"})");
    EXPECT_EQ(connection_lines(), success_lines);

    // The store now holds the account as active, keeping the Microsoft refresh token, and its
    // index lists the account once with its name.
    const auto active = load_active_account(shell);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->uuid, uuid);
    EXPECT_EQ(active->refresh_token, microsoft.refresh_token);
    EXPECT_EQ(read_account_index(shell).accounts, (std::vector<PlayerIdentity>{{uuid, "Notch"}}));
    // Setting the session is the caller's step.
    EXPECT_FALSE(session.session);

    // The store may say that no system keyring answers; the chain itself writes nothing.
    EXPECT_EQ(lines_not_starting_with(console, "[trousseau] "), "");
    expect_no_secret(console);
}

TEST_F(LoginChain, WithoutProgressSendsNoEventButLogsTheSameLines) {
    std::string console;
    ASSERT_TRUE(run(false, console));
    // With progress false, no auth-progress event is emitted, yet the log gets the same lines and
    // the account is still stored.
    EXPECT_TRUE(shell.events_named("auth-progress").empty());
    EXPECT_EQ(connection_lines(), success_lines);
    EXPECT_TRUE(load_active_account(shell));
}

TEST_F(LoginChain, AChainOvertakenByASignOutStoresNothing) {
    const std::uint64_t started = session_generation(session);
    // Advancing before the run makes started stale, as a sign-out would.
    advance_session_generation(session);
    std::string console;
    const auto outcome = run_in(shell, started, true, console);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), session_changed_error());
    EXPECT_FALSE(load_active_account(shell));
    EXPECT_TRUE(read_account_index(shell).accounts.empty());
    // The chain still sent its requests and announced steps 1 to 4. It stops before step 5, with
    // session_changed_error, and stores nothing.
    EXPECT_EQ(progress_payloads(shell), first_steps(4));
    // A late set with the stale generation is refused too, so the session stays empty.
    EXPECT_FALSE(set_current_session(session, "late", started));
    EXPECT_FALSE(session.session);
}

// Each failure of the chain: its kind and message, the browser's reason word, its console line,
// the last step it logged and announced, and nothing stored.
TEST_F(LoginChain, EveryFailureEndsTheChainWhereItHappens) {
    const std::string xbox_message = "Impossible de contacter Xbox Live. Réessayez plus tard.";
    const std::string xsts_message = "La vérification de votre compte Xbox a échoué.";
    const std::string minecraft_message =
        "L'authentification auprès des services Minecraft a échoué.";
    // A reply with a token but an empty xui list, so no user hash can be read. Both the Xbox Live
    // and the XSTS rows use it.
    const std::string empty_xui = R"({"Token":"t","DisplayClaims":{"xui":[]}})";
    const std::string xbox_started = "[connexion] Xbox Live…";
    const std::string xsts_started = "[connexion] Vérification du compte Xbox (XSTS)…";
    const std::string minecraft_started = "[connexion] Connexion à Minecraft Services…";
    const std::string profile_started = "[connexion] Récupération du profil…";

    // One failure case. setup scripts the services before the run, console is checked exactly or
    // by prefix, and last_step counts the announced steps, with 0 meaning a failure before the
    // first.
    struct Row {
        std::string name;
        std::function<void(SignInServices&)> setup;
        CommandErrorKind kind;
        std::string message;
        std::string reason;
        std::string console; // exact, or the start of it when `console_prefix`
        bool console_prefix;
        std::string last_line; // the last "[connexion] " line, empty for none
        std::size_t last_step;
        // When true, the shell gets a plain file as its data path, so storing the account fails
        // after every request succeeded.
        bool store_unwritable = false;
    };
    const std::vector<Row> rows = {
        {"chain client cannot be built",
         [](SignInServices&) { ::setenv("QUORVEL_TEST_CA_FILE", "/nonexistent/qv-ca.pem", 1); },
         CommandErrorKind::network, std::string(network_error_message), "network",
         "[auth] erreur réseau: QUORVEL_TEST_CA_FILE /nonexistent/qv-ca.pem", true, "", 0},
        {"Xbox Live: no answer",
         [](SignInServices&) {
             // Xbox Live is pointed at an address that gives no answer, so the request fails
             // without an HTTP status. The line starts with the method and the loopback URL and
             // the port varies, hence a prefix match.
             point_at("xbox-user-auth", SignInServices::unreachable_url(XboxUserAuthStandin::path));
         },
         CommandErrorKind::xbox_live_failed, xbox_message, "xbox",
         "[auth] échec Xbox Live: POST https://127.0.0.1:", true, xbox_started, 1},
        {"Xbox Live: status 400",
         [](SignInServices& s) {
             // A 400 with an empty body: the console line ends with the status text, a colon and
             // nothing after it.
             s.xbox.reply_with({400, "application/json", ""});
         },
         CommandErrorKind::xbox_live_failed, xbox_message, "xbox",
         "[auth] échec Xbox Live: HTTP 400 Bad Request: \n", false, xbox_started, 1},
        {"Xbox Live: unreadable reply",
         [](SignInServices& s) {
             // A 200 whose body is HTML, not a JSON object, is an unexpected reply.
             s.xbox.reply_with({200, "text/html", "<html></html>"});
         },
         CommandErrorKind::xbox_live_failed, xbox_message, "xbox",
         "[auth] échec Xbox Live: réponse inattendue: pas un objet JSON\n", false, xbox_started, 1},
        {"Xbox Live: no user hash",
         [&](SignInServices& s) {
             // Xbox Live answers 200 but the empty xui list leaves no user hash.
             s.xbox.reply_with({200, "application/json", empty_xui});
         },
         CommandErrorKind::xbox_live_failed, xbox_message, "xbox",
         "[auth] échec Xbox Live: aucun user hash (uhs) dans la réponse\n", false, xbox_started, 1},
        {"XSTS: account without Xbox profile",
         [](SignInServices& s) {
             // An XSTS refusal for an account with no Xbox profile gets its own kind and message,
             // and writes nothing to standard error.
             s.xsts.reply_with(XstsStandin::refusal(XstsStandin::no_xbox_account));
         },
         CommandErrorKind::xsts_no_xbox_account,
         "Ce compte Microsoft n'a pas de profil Xbox associé. Créez-en un sur xbox.com puis "
         "réessayez.",
         "no_xbox_account", "", false, xsts_started, 2},
        {"XSTS: child account",
         [](SignInServices& s) {
             // Other XSTS refusals fall back to xsts_failed. The console shows status 401 and the
             // refusal body.
             s.xsts.reply_with(XstsStandin::refusal(XstsStandin::child_account));
         },
         CommandErrorKind::xsts_failed, xsts_message, "xsts",
         "[auth] échec XSTS: 401: " + XstsStandin::refusal(XstsStandin::child_account).body + "\n",
         false, xsts_started, 2},
        {"XSTS: country without Xbox Live",
         [](SignInServices& s) {
             s.xsts.reply_with(XstsStandin::refusal(XstsStandin::country_unavailable));
         },
         CommandErrorKind::xsts_failed, xsts_message, "xsts",
         "[auth] échec XSTS: 401: " + XstsStandin::refusal(XstsStandin::country_unavailable).body +
             "\n",
         false, xsts_started, 2},
        {"XSTS: other status",
         [](SignInServices& s) {
             // A status other than the refusal's is logged with its reason phrase and the body.
             s.xsts.reply_with({503, "text/plain", "maintenance"});
         },
         CommandErrorKind::xsts_failed, xsts_message, "xsts",
         "[auth] échec XSTS: HTTP 503 Service Unavailable: maintenance\n", false, xsts_started, 2},
        {"XSTS: no user hash",
         [&](SignInServices& s) {
             // Same empty xui list, now in the XSTS reply: the failure is attributed to XSTS at
             // step 2.
             s.xsts.reply_with({200, "application/json", empty_xui});
         },
         CommandErrorKind::xsts_failed, xsts_message, "xsts",
         "[auth] échec XSTS: aucun user hash (uhs) dans la réponse\n", false, xsts_started, 2},
        {"XSTS: no answer",
         [](SignInServices&) {
             // XSTS is pointed at an address that gives no answer after Xbox Live succeeded, so
             // step 2 is the last one announced.
             point_at("xsts-authorize", SignInServices::unreachable_url(XstsStandin::path));
         },
         CommandErrorKind::xsts_failed, xsts_message, "xsts",
         "[auth] échec XSTS: POST https://127.0.0.1:", true, xsts_started, 2},
        {"login with Xbox: 429 with Retry-After",
         [](SignInServices& s) {
             // A 429 on the login with Retry-After 90. The message turns the 90 seconds into about
             // 2 minutes, and the console shows the header as Some(90).
             s.minecraft.reply_with(MinecraftServicesStandin::too_many_requests("90"),
                                    std::string(MinecraftServicesStandin::login_path));
         },
         CommandErrorKind::rate_limited,
         "Trop de tentatives de connexion. Patientez environ 2 min puis réessayez.", "rate_limited",
         "[auth] limite de requêtes Minecraft Services (429), Retry-After: Some(90)\n", false,
         minecraft_started, 3},
        {"login with Xbox: other status",
         [](SignInServices& s) {
             // The second argument limits the scripted reply to the login path. The 500 body
             // appears escaped in the expected line.
             s.minecraft.reply_with({500, "application/json", R"({"error":"boom"})"},
                                    std::string(MinecraftServicesStandin::login_path));
         },
         CommandErrorKind::minecraft_auth_failed, minecraft_message, "minecraft",
         "[auth] échec Minecraft Services: HTTP 500 Internal Server Error: {\"error\":\"boom\"}\n",
         false, minecraft_started, 3},
        {"login with Xbox: unreadable reply",
         [](SignInServices& s) {
             // An empty object has no access_token, which is reported as an unreadable reply.
             s.minecraft.reply_with({200, "application/json", "{}"},
                                    std::string(MinecraftServicesStandin::login_path));
         },
         CommandErrorKind::minecraft_auth_failed, minecraft_message, "minecraft",
         "[auth] échec Minecraft Services: réponse illisible: access_token manquant ou invalide\n",
         false, minecraft_started, 3},
        {"Minecraft Services: no answer",
         [](SignInServices&) {
             // All of Minecraft Services is pointed at an address that gives no answer. The login
             // POST is the first request there, so the chain stops at step 3.
             point_at("minecraft-services", SignInServices::unreachable_url(""));
         },
         CommandErrorKind::minecraft_auth_failed, minecraft_message, "minecraft",
         "[auth] échec Minecraft Services: POST https://127.0.0.1:", true, minecraft_started, 3},
        {"profile: 404",
         [](SignInServices& s) {
             // A 404 on the profile means the account lacks Java Edition: it gets its own kind and
             // message, and nothing on standard error.
             s.minecraft.reply_with(MinecraftServicesStandin::no_profile(),
                                    std::string(MinecraftServicesStandin::profile_path));
         },
         CommandErrorKind::no_minecraft_profile,
         "Ce compte ne possède pas Minecraft: Java Edition.", "no_minecraft", "", false,
         profile_started, 4},
        {"profile: 429 without Retry-After",
         [](SignInServices& s) {
             // Without Retry-After, the message asks for a few minutes and the console shows None.
             s.minecraft.reply_with(MinecraftServicesStandin::too_many_requests(std::nullopt),
                                    std::string(MinecraftServicesStandin::profile_path));
         },
         CommandErrorKind::rate_limited,
         "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.",
         "rate_limited", "[auth] limite de requêtes Minecraft Services (429), Retry-After: None\n",
         false, profile_started, 4},
        {"profile: other status",
         [](SignInServices& s) {
             // A 401 on the profile is an ordinary Minecraft Services failure with an empty body.
             s.minecraft.reply_with({401, "application/json", ""},
                                    std::string(MinecraftServicesStandin::profile_path));
         },
         CommandErrorKind::minecraft_auth_failed, minecraft_message, "minecraft",
         "[auth] échec Minecraft Services: HTTP 401 Unauthorized: \n", false, profile_started, 4},
        {"profile: unreadable reply",
         [](SignInServices& s) {
             // A profile with an id but no name is rejected as unreadable.
             s.minecraft.reply_with({200, "application/json", R"({"id":"abc"})"},
                                    std::string(MinecraftServicesStandin::profile_path));
         },
         CommandErrorKind::minecraft_auth_failed, minecraft_message, "minecraft",
         "[auth] échec Minecraft Services: réponse illisible: name manquant ou invalide\n", false,
         profile_started, 4},
        {"account cannot be stored", [](SignInServices&) {}, CommandErrorKind::invalid_session,
         std::string(invalid_session_message), "unknown", "[auth] session locale invalide: ", true,
         "[connexion] Profil récupéré : Notch (" + uuid + ")", 4, true},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset_launcher_log_for_tests();
        SignInServices row_services;
        TempFolder row_data;
        // The file that the last row's shell gets as its data folder. Storing fails after the
        // profile line was logged, giving invalid_session with the unknown reason word.
        const std::filesystem::path not_a_folder = row_data.path() / "file";
        testing_support::write_text(not_a_folder, "x");
        // Each row gets its own services, folder and shell, so scripted replies and stored data do
        // not carry over between rows.
        HeadlessShell row_shell{row.store_unwritable ? not_a_folder : row_data.path()};
        row.setup(row_services);

        std::string console;
        // All rows share the fixture's session, which is never advanced or set, so every row runs
        // under the current generation.
        const auto outcome = run_in(row_shell, session_generation(session), true, console);
        // The store may say (once per process) that no system keyring answers.
        console = lines_not_starting_with(console, "[trousseau] ");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), (CommandError{row.kind, row.message}));
        // login_reason_word maps each kind to the word the browser's error page receives.
        EXPECT_EQ(login_reason_word(row.kind), row.reason);
        // Lines with a varying tail, such as an address, a port or a system error, are matched by
        // prefix, but must still be exactly one line.
        if (row.console_prefix) {
            EXPECT_TRUE(console.starts_with(row.console)) << console;
            EXPECT_TRUE(console.ends_with("\n")) << console;
            EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        } else {
            EXPECT_EQ(console, row.console);
        }
        const auto lines = connection_lines();
        // The last [connexion] line shows how far the chain logged. A row that fails before any
        // request expects none.
        EXPECT_EQ(lines.empty() ? "" : lines.back(), row.last_line);
        EXPECT_EQ(progress_payloads(row_shell), first_steps(row.last_step));
        EXPECT_FALSE(load_active_account(row_shell));
        EXPECT_FALSE(session.session);
        expect_no_secret(console);
    }
}

} // namespace
} // namespace qv::auth
