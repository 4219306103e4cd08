/*
 * Runs the two Xbox service steps of sign-in. The user-auth call trades the Microsoft access token
 * for an Xbox Live token, and the XSTS call trades that token for one meant for Minecraft
 * Services. Both send a JSON POST built by xbox_request. Both read the reply through
 * read_xbl_response, which takes the token and the first user hash from a success reply. Detailed
 * causes go to standard error, while callers get a fixed user-facing CommandError.
 */
#include "auth/xbox_live.hpp"

#include "auth/service_identities.hpp"
#include "build_config.hpp"
#include "core/console_line.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "core/text.hpp"

#include <utility>

namespace qv::auth {

namespace {

bool is_string_member(const json& object, std::string_view key) {
    return member_presence(object, key) == Presence::present && object.at(key).is_string();
}

// The reply carries a token: no reading error quotes its bytes.
qv::Expected<XboxToken, std::string> read_xbl_body(std::string_view body) {
    // Errors name the member that failed, never the body's bytes.
    const auto unexpected_reply = [](std::string_view cause) {
        return tl::unexpected("réponse inattendue: " + std::string(cause));
    };
    auto parsed = parse_json_strict(body);
    if (!parsed || !parsed->is_object()) {
        return unexpected_reply("pas un objet JSON");
    }
    const json& reply = *parsed;
    if (!is_string_member(reply, "Token")) {
        return unexpected_reply("Token manquant ou invalide");
    }
    if (member_presence(reply, "DisplayClaims") != Presence::present ||
        !reply.at("DisplayClaims").is_object()) {
        return unexpected_reply("DisplayClaims manquant ou invalide");
    }
    const json& claims = reply.at("DisplayClaims");
    if (member_presence(claims, "xui") != Presence::present || !claims.at("xui").is_array()) {
        return unexpected_reply("DisplayClaims.xui manquant ou invalide");
    }
    const json& xui = claims.at("xui");
    // Every entry must be an object with a string uhs, so one bad entry fails the reply even when
    // the first is valid.
    for (const json& entry : xui) {
        if (!entry.is_object() || !is_string_member(entry, "uhs")) {
            return unexpected_reply("DisplayClaims.xui[].uhs manquant ou invalide");
        }
    }
    // An empty array passes the check above, so it gets its own message.
    if (xui.empty()) {
        return tl::unexpected(std::string("aucun user hash (uhs) dans la réponse"));
    }
    // With several entries, only the first one's user hash is kept.
    return XboxToken{reply.at("Token").get<std::string>(),
                     xui.front().at("uhs").get<std::string>()};
}

HttpRequest xbox_request(std::string url, const json& body) {
    HttpRequest request = HttpRequest::post(std::move(url));
    request.headers.add("Accept", "application/json");
    request.set_json_body(body);
    return request;
}

} // namespace

qv::Expected<XboxToken, std::string> read_xbl_response(const HttpResponse& response) {
    // A non-success reply has its status and its body, decoded leniently, put into the error text.
    if (!response.is_success()) {
        return tl::unexpected("HTTP " + status_text(response.status) + ": " +
                              decode_utf8_lossy(response.body));
    }
    return read_xbl_body(response.body);
}

Result<XboxToken> xbox_live_authenticate(const HttpClient& client,
                                         std::string_view microsoft_access_token) {
    json properties = json::object();
    properties["AuthMethod"] = "RPS";
    // The ticket is the access token with "d=" in front.
    properties["RpsTicket"] = "d=" + std::string(microsoft_access_token);
    properties["SiteName"] = xbox_live_site_name;
    json body = json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = xbox_live_relying_party;
    body["TokenType"] = "JWT";

    auto response = client.send(
        xbox_request(service_address("xbox-user-auth", build::xbox_user_auth_url), body));
    // A transport failure and an unreadable reply both end as the same xbox_live_failed error;
    // only the log text differs.
    qv::Expected<XboxToken, std::string> token =
        response ? read_xbl_response(*response) : tl::unexpected(std::move(response.error().text));
    if (!token) {
        write_console_line("[auth] échec Xbox Live: ", token.error());
        return tl::unexpected(
            command_error(CommandErrorKind::xbox_live_failed,
                          "Impossible de contacter Xbox Live. Réessayez plus tard."));
    }
    return *std::move(token);
}

Result<XboxToken> xsts_authorize(const HttpClient& client, std::string_view xbox_live_token) {
    json properties = json::object();
    properties["SandboxId"] = "RETAIL";
    properties["UserTokens"] = json::array({std::string(xbox_live_token)});
    json body = json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = minecraft_services_relying_party;
    body["TokenType"] = "JWT";

    auto response = client.send(
        xbox_request(service_address("xsts-authorize", build::xsts_authorize_url), body));
    if (!response) {
        return tl::unexpected(xsts_failed_error(response.error().text));
    }
    // A 401 is examined before the generic reading, which would report only the status and body.
    if (response->status == 401) {
        const std::string text = decode_utf8_lossy(response->body);
        // The XSTS error code of a Microsoft account that has no Xbox profile yet.
        if (text.find("2148916233") != std::string::npos) {
            return tl::unexpected(command_error(
                CommandErrorKind::xsts_no_xbox_account,
                "Ce compte Microsoft n'a pas de profil Xbox associé. Créez-en un sur " +
                    std::string(xbox_consumer_site) + " puis réessayez."));
        }
        // Any other 401 keeps its body in the detail, which goes only to standard error.
        return tl::unexpected(xsts_failed_error("401: " + text));
    }
    auto token = read_xbl_response(*response);
    if (!token) {
        return tl::unexpected(xsts_failed_error(token.error()));
    }
    return *std::move(token);
}

// The detail goes only to standard error, and callers receive a fixed message.
CommandError xsts_failed_error(std::string_view detail) {
    write_console_line("[auth] échec XSTS: ", detail);
    return command_error(CommandErrorKind::xsts_failed,
                         "La vérification de votre compte Xbox a échoué.");
}

} // namespace qv::auth
