/*
 * Runs the browser sign-in. It builds the authorize address with a fresh PKCE pair and CSRF state,
 * opens it in the default browser, and waits off the calling thread for the redirect on the
 * loopback port. It then checks the redirect and trades its code for Microsoft tokens. Those
 * tokens go through complete_login_chain with the generation read just before. The waiting tab is
 * answered once with the success or error page, and the session is set only if that generation
 * still holds.
 */
#include "auth/login.hpp"

#include "auth/accounts_store.hpp"
#include "auth/auth_progress.hpp"
#include "auth/current_session.hpp"
#include "auth/login_chain.hpp"
#include "auth/login_pages.hpp"
#include "auth/oauth_token_request.hpp"
#include "auth/pkce.hpp"
#include "auth/redirect_listener.hpp"
#include "core/launcher_log.hpp"
#include "core/shell.hpp"
#include "core/tasks.hpp"
#include "core/url.hpp"

#include <openssl/crypto.h>
#include <optional>
#include <utility>

namespace qv::auth {

namespace {

constexpr std::string_view scopes = "XboxLive.signin offline_access";

// Gives the first pair with that name, so a repeated "code" or "state" in the query uses its first
// occurrence; no match gives nullopt.
std::optional<std::string> first_value(const FormPairs& pairs, std::string_view key) {
    for (const auto& [name, value] : pairs) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

// Compared without an early exit, so the time taken says nothing of where a forged state differs.
bool same_state(std::string_view returned, std::string_view sent) {
    // The sizes are compared first so CRYPTO_memcmp never reads past the returned text; only the
    // length can then show through the time taken.
    return returned.size() == sent.size() &&
           CRYPTO_memcmp(returned.data(), sent.data(), sent.size()) == 0;
}

// From the captured redirect to Microsoft tokens: the redirect's query checked, then the code
// exchanged.
Result<MicrosoftTokens> tokens_from_redirect(const OAuthClient& oauth, std::string_view captured,
                                             std::string_view sent_state,
                                             std::string_view code_verifier) {
    const auto url = parse_url(captured);
    if (!url) {
        return tl::unexpected(login_failed_error("URL de redirection invalide: " + url.error()));
    }
    // A redirect with no query decodes an empty string, so it fails below as a missing code.
    const FormPairs pairs = form_urldecode(url->query.value_or(""));
    // The error is checked before code and state: "access_denied" becomes "cancelled" rather than
    // a sign-in failure, so the browser page gets the "cancelled" reason word.
    if (const auto error = first_value(pairs, "error")) {
        if (*error == "access_denied") {
            return tl::unexpected(command_error(CommandErrorKind::cancelled, "Connexion annulée."));
        }
        return tl::unexpected(login_failed_error("Microsoft a renvoyé une erreur: " + *error));
    }
    const auto code = first_value(pairs, "code");
    if (!code) {
        return tl::unexpected(login_failed_error("code d'autorisation manquant"));
    }
    const auto state = first_value(pairs, "state");
    if (!state) {
        return tl::unexpected(login_failed_error("paramètre state manquant"));
    }
    append_launcher_log_str("[connexion] URL de redirection analysée, vérification CSRF…");
    if (!same_state(*state, sent_state)) {
        return tl::unexpected(login_failed_error("le paramètre state ne correspond pas (CSRF)"));
    }
    append_launcher_log_str("[connexion] CSRF OK, échange du code contre des jetons Microsoft…");

    const HttpClient client = oauth_http_client();
    auto reply = exchange_authorization_code(client, oauth, *code, code_verifier);
    if (!reply) {
        return tl::unexpected(login_failed_error(reply.error().text));
    }
    append_launcher_log_str("[connexion] Jetons Microsoft reçus");
    return take_oauth_tokens(std::move(*reply));
}

} // namespace

std::string authorize_address(const OAuthClient& oauth, std::string_view state,
                              std::string_view code_challenge) {
    Url url = oauth.authorize_endpoint;
    append_query_pairs(url, {
                                {"response_type", "code"},
                                {"client_id", oauth.client_id},
                                {"state", std::string(state)},
                                {"code_challenge", std::string(code_challenge)},
                                {"code_challenge_method", "S256"},
                                {"redirect_uri", oauth.redirect_uri},
                                {"scope", std::string(scopes)},
                            });
    return url.href();
}

Result<json> login(Shell& app, const AuthConfig& config, SessionState& session,
                   LoginCancel& cancel) {
    // The flag is cleared at the start so that a cancel left over from an earlier sign-in does not
    // stop this one at once.
    cancel.cancelled.store(false);
    append_launcher_log_str("[connexion] Ouverture du navigateur pour la connexion Microsoft…");
    emit_auth_progress(
        app, AuthProgress{0, auth_progress_steps, "En attente de la connexion Microsoft"});

    const auto oauth = microsoft_oauth_client(config);
    if (!oauth) {
        return tl::unexpected(oauth.error());
    }
    const PkceCodes pkce = make_pkce_codes();
    const std::string state = make_csrf_state();
    // State and challenge go into the address; the verifier stays in this function and is sent
    // only with the code exchange.
    if (auto opened = app.open_with_default(authorize_address(*oauth, state, pkce.challenge));
        !opened) {
        return tl::unexpected(
            login_failed_error("ouverture du navigateur: " + opened.error().text));
    }

    // run_blocking gives two layers: the outer one fails if the task itself could not run, and the
    // inner one carries the listener's own result or error.
    auto listened =
        run_blocking([&] { return run_redirect_listener(config.redirect_port, cancel); });
    if (!listened) {
        return tl::unexpected(
            login_failed_error("tâche de connexion interrompue: " + listened.error()));
    }
    auto& captured = *listened;
    if (!captured) {
        return tl::unexpected(captured.error());
    }
    append_launcher_log_str("[connexion] Redirection reçue, analyse de l'URL…");
    // From here on every way out answers the browser tab exactly once.
    RedirectResponder browser = std::move(captured->responder);

    const auto tokens = tokens_from_redirect(*oauth, captured->url, state, pkce.verifier);
    if (!tokens) {
        browser.respond(login_error_url(tokens.error().kind));
        return tl::unexpected(tokens.error());
    }
    append_launcher_log_str("[connexion] Code Microsoft reçu, échange de jetons OK");

    // The generation is read only after the tokens arrive, so a sign-out during the browser wait
    // does not cancel this sign-in, while one during the chain does.
    const std::uint64_t generation = session_generation(session);
    auto outcome = complete_login_chain(app, session, generation, *tokens, true);
    if (!outcome) {
        browser.respond(login_error_url(outcome.error().kind));
        return tl::unexpected(outcome.error());
    }
    // The chain has already stored the account, so the tab gets the success page here; only
    // keeping the access token in memory still depends on the generation below.
    browser.respond(login_success_url());
    if (!set_current_session(session, std::move(outcome->access_token), generation)) {
        return tl::unexpected(session_changed_error());
    }
    return to_json(outcome->player);
}

} // namespace qv::auth
