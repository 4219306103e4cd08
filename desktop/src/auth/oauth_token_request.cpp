/*
 * Sends form-encoded grants to the Microsoft token endpoint and sorts the answer into three
 * outcomes. A success yields a token reply read from its body. A 400 or 401 with an OAuth error
 * yields a refusal carrying its error code. Anything else yields a plain failure text. The
 * authorization-code exchange is one such grant, carrying the PKCE verifier, the client identifier
 * and the redirect address.
 */
#include "auth/oauth_token_request.hpp"

#include "core/json.hpp"

#include <utility>

namespace qv::auth {

namespace {

// The endpoint's replies hold tokens: no reading error quotes the reply's bytes.
qv::Expected<OAuthTokenReply, std::string> read_token_reply(std::string_view body) {
    auto parsed = parse_json_strict(body);
    if (!parsed || !parsed->is_object()) {
        return tl::unexpected(std::string("réponse de jetons illisible: pas un objet JSON"));
    }
    const json& reply = *parsed;
    // access_token and token_type must both be strings; token_type is checked for presence and
    // type only, never for its value.
    for (const char* required : {"access_token", "token_type"}) {
        if (member_presence(reply, required) != Presence::present ||
            !reply.at(required).is_string()) {
            return tl::unexpected(std::string("réponse de jetons illisible: ") + required +
                                  " manquant ou invalide");
        }
    }
    OAuthTokenReply tokens{reply.at("access_token").get<std::string>(), std::nullopt};
    // A null refresh_token counts as absent, while one of any other non-string type fails the
    // whole reply.
    switch (member_presence(reply, "refresh_token")) {
    case Presence::absent:
    case Presence::null:
        break;
    case Presence::present:
        if (!reply.at("refresh_token").is_string()) {
            return tl::unexpected(
                std::string("réponse de jetons illisible: refresh_token invalide"));
        }
        tokens.refresh_token = reply.at("refresh_token").get<std::string>();
        break;
    }
    return tokens;
}

// An OAuth error reply (RFC 6749, section 5.2): its "error" code and its description, if any.
std::optional<std::pair<std::string, std::string>> read_oauth_error(const HttpResponse& response) {
    // Only 400 and 401 are read as OAuth error replies; other statuses, such as 500, fall through
    // to the plain HTTP message.
    if (response.status != 400 && response.status != 401) {
        return std::nullopt;
    }
    auto parsed = parse_json_strict(response.body);
    if (!parsed || !parsed->is_object() || member_presence(*parsed, "error") != Presence::present ||
        !parsed->at("error").is_string()) {
        return std::nullopt;
    }
    // A missing or non-string description stays empty, and the caller then prints the error code
    // alone.
    std::string description;
    if (member_presence(*parsed, "error_description") == Presence::present &&
        parsed->at("error_description").is_string()) {
        description = parsed->at("error_description").get<std::string>();
    }
    return std::pair{parsed->at("error").get<std::string>(), std::move(description)};
}

} // namespace

TokenRequestResult send_token_request(const HttpClient& client, const OAuthClient& oauth,
                                      const FormPairs& grant) {
    HttpRequest request = HttpRequest::post(oauth.token_endpoint.href());
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    request.headers.add("Accept", "application/json");
    request.body = form_urlencode(grant);

    auto response = client.send(request);
    // The last field is set to true only here, where the send failed before any reply came.
    if (!response) {
        return tl::unexpected(
            TokenRequestError{std::nullopt, std::move(response.error().text), true});
    }
    if (response->is_success()) {
        auto reply = read_token_reply(response->body);
        if (!reply) {
            // A success whose body cannot be read carries no error code, so callers see it like
            // any failure without an OAuth refusal.
            return tl::unexpected(TokenRequestError{std::nullopt, std::move(reply.error())});
        }
        return *std::move(reply);
    }
    if (auto refusal = read_oauth_error(*response)) {
        // For example, {"error":"invalid_grant","error_description":"expired"} gives the text
        // "erreur OAuth invalid_grant: expired" and the code "invalid_grant".
        std::string text = "erreur OAuth " + refusal->first;
        if (!refusal->second.empty()) {
            text += ": " + refusal->second;
        }
        return tl::unexpected(TokenRequestError{std::move(refusal->first), std::move(text)});
    }
    return tl::unexpected(
        TokenRequestError{std::nullopt, "réponse HTTP " + status_text(response->status) +
                                            " du serveur de jetons, sans erreur OAuth"});
}

TokenRequestResult exchange_authorization_code(const HttpClient& client, const OAuthClient& oauth,
                                               std::string_view code,
                                               std::string_view code_verifier) {
    // OAuth requires the redirect_uri sent here to match the one in the authorize request; both
    // are taken from oauth.redirect_uri.
    return send_token_request(client, oauth,
                              {{"grant_type", "authorization_code"},
                               {"code", std::string(code)},
                               {"code_verifier", std::string(code_verifier)},
                               {"client_id", oauth.client_id},
                               {"redirect_uri", oauth.redirect_uri}});
}

} // namespace qv::auth
