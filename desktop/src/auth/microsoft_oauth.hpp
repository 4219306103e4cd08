#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/shared_states.hpp"
#include "core/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qv::auth {

// The launcher's public OAuth client on the Microsoft identity platform (consumers tenant). It has
// no secret: token requests carry the client identifier in their form body.
struct OAuthClient {
    std::string client_id;
    Url authorize_endpoint;
    Url token_endpoint;
    std::string redirect_uri; // "http://localhost:{port}", no trailing slash
};

// What a successful token reply holds of use to the launcher.
struct OAuthTokenReply {
    std::string access_token;
    std::optional<std::string> refresh_token;
};

struct MicrosoftTokens {
    std::string access_token;
    std::string refresh_token;
};

// The client settings for this configuration; an address that cannot be parsed gives
// login_failed_error with the parser's text.
Result<OAuthClient> microsoft_oauth_client(const AuthConfig& config);

// The token requests' client, new at each call: no user agent, no redirect followed (a token
// request is never sent on elsewhere), and the sign-in chain's limit for each request. A client
// that cannot be built stops the program.
HttpClient oauth_http_client();

// Both tokens of the reply; a reply without refresh token is login_failed_error.
Result<MicrosoftTokens> take_oauth_tokens(OAuthTokenReply reply);

// "microsoft_auth_failed"; writes "[auth] échec Microsoft OAuth: {detail}" to standard error.
CommandError login_failed_error(std::string_view detail);

} // namespace qv::auth
