/*
 * Builds what the token requests share: the OAuth client settings from the configuration and the
 * service addresses, an HTTP client copied from the sign-in chain's profile with redirects turned
 * off, and the conversion of a token reply into the two Microsoft tokens. Failures become
 * "microsoft_auth_failed", whose detail goes only to standard error.
 */
#include "auth/microsoft_oauth.hpp"

#include "build_config.hpp"
#include "core/console_line.hpp"
#include "core/fatal.hpp"
#include "core/service_address.hpp"

#include <utility>

namespace qv::auth {

Result<OAuthClient> microsoft_oauth_client(const AuthConfig& config) {
    auto authorize =
        parse_url(service_address("microsoft-authorize", build::microsoft_authorize_url));
    if (!authorize) {
        return tl::unexpected(login_failed_error(authorize.error()));
    }
    auto token = parse_url(service_address("microsoft-token", build::microsoft_token_url));
    if (!token) {
        return tl::unexpected(login_failed_error(token.error()));
    }
    std::string redirect_uri = "http://localhost:" + std::to_string(config.redirect_port);
    if (auto parsed = parse_url(redirect_uri); !parsed) {
        return tl::unexpected(login_failed_error(parsed.error()));
    }
    return OAuthClient{config.client_id, *std::move(authorize), *std::move(token),
                       std::move(redirect_uri)};
}

HttpClient oauth_http_client() {
    auto client = sign_in_http_client().and_then([](const HttpClient& chain_client) {
        HttpClientProfile profile = chain_client.profile();
        profile.follow_redirects = false;
        return HttpClient::create(std::move(profile));
    });
    if (!client) {
        write_console_line("[http] ", client.error().text);
        fatal("le client HTTP doit pouvoir être construit");
    }
    return *std::move(client);
}

Result<MicrosoftTokens> take_oauth_tokens(OAuthTokenReply reply) {
    // A reply without a refresh token fails the sign-in, because the chain stores the account with
    // that token sealed.
    if (!reply.refresh_token) {
        return tl::unexpected(
            login_failed_error("aucun refresh_token retourné (scope offline_access manquant ?)"));
    }
    return MicrosoftTokens{std::move(reply.access_token), *std::move(reply.refresh_token)};
}

CommandError login_failed_error(std::string_view detail) {
    write_console_line("[auth] échec Microsoft OAuth: ", detail);
    return command_error(CommandErrorKind::microsoft_auth_failed,
                         "La connexion avec votre compte Microsoft a échoué. Réessayez.");
}

} // namespace qv::auth
