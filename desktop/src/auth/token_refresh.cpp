/*
 * Trades a stored refresh token for new Microsoft tokens. It builds the OAuth client from the
 * configuration and sends the refresh grant. It then maps each failure to a RefreshError, which
 * carries a command error and flags telling a refused token and a missing answer apart from other
 * failures.
 */
#include "auth/token_refresh.hpp"

#include "auth/oauth_token_request.hpp"
#include "core/console_line.hpp"

#include <string>
#include <utility>

namespace qv::auth {

qv::Expected<MicrosoftTokens, RefreshError>
refresh_microsoft_token(const AuthConfig& config, std::string_view refresh_token) {
    auto oauth = microsoft_oauth_client(config);
    if (!oauth) {
        return tl::unexpected(RefreshError{std::move(oauth.error())});
    }
    const HttpClient client = oauth_http_client();
    // The pairs are sent in this order, form-encoded.
    auto reply = send_token_request(client, *oauth,
                                    {{"grant_type", "refresh_token"},
                                     {"refresh_token", std::string(refresh_token)},
                                     {"client_id", oauth->client_id}});
    if (!reply) {
        write_console_line("[auth] échec du renouvellement de session: ", reply.error().text);
        return tl::unexpected(
            RefreshError{command_error(CommandErrorKind::refresh_failed,
                                       "Impossible de renouveler votre session. Reconnectez-vous."),
                         reply.error().oauth_error == "invalid_grant", reply.error().unanswered});
    }
    // A failure here keeps the error from take_oauth_tokens, and both flags stay false.
    auto tokens = take_oauth_tokens(*std::move(reply));
    if (!tokens) {
        return tl::unexpected(RefreshError{std::move(tokens.error())});
    }
    return *std::move(tokens);
}

} // namespace qv::auth
