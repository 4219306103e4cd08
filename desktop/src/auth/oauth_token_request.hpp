#pragma once

#include "auth/microsoft_oauth.hpp"
#include "core/expected.hpp"
#include "core/http.hpp"
#include "core/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qv::auth {

// A token request that gave no token reply.
struct TokenRequestError {
    // The "error" code of an OAuth error reply (status 400 or 401 with a JSON "error" member),
    // such as "invalid_grant"; absent for every other failure: no answer, another status, an HTML
    // page, an unreadable reply.
    std::optional<std::string> oauth_error;
    // For standard error; never holds a token, a code or a verifier.
    std::string text;
    // The request could not be sent or got no complete answer (no connection, time-out).
    bool unanswered = false;
};

using TokenRequestResult = Expected<OAuthTokenReply, TokenRequestError>;

// POSTs the pairs (the grant's, the client identifier among them), form-encoded in their order,
// to the token endpoint with "Accept: application/json", and reads the reply.
TokenRequestResult send_token_request(const HttpClient& client, const OAuthClient& oauth,
                                      const FormPairs& grant);

// The authorization-code grant: grant_type, code, code_verifier, client_id and redirect_uri.
TokenRequestResult exchange_authorization_code(const HttpClient& client, const OAuthClient& oauth,
                                               std::string_view code,
                                               std::string_view code_verifier);

} // namespace qv::auth
