/*
 * Handles the last two sign-in steps with Minecraft Services: it trades the XSTS token and user
 * hash for a Minecraft access token, then reads the Java Edition profile with that token. Replies
 * are parsed strictly and must hold the named string members. Statuses other than success go
 * through map_minecraft_services_error, which turns a 429 with a usable Retry-After into a wait in
 * whole minutes. Failures log their cause to standard error and give the player a fixed message
 * only.
 */
#include "auth/minecraft_services.hpp"

#include "build_config.hpp"
#include "core/console_line.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace qv::auth {

namespace {

std::string minecraft_services_url(std::string_view path) {
    return service_address("minecraft-services", build::minecraft_services_url) + std::string(path);
}

// The reply carries a token: no reading error quotes its bytes.
qv::Expected<json, std::string> read_object_with_strings(std::string_view body,
                                                         std::initializer_list<const char*> keys) {
    auto parsed = parse_json_strict(body);
    if (!parsed || !parsed->is_object()) {
        return tl::unexpected(std::string("réponse illisible: pas un objet JSON"));
    }
    for (const char* key : keys) {
        // Each key must be present and a string; a null or a number counts as missing, and the
        // message names the key only.
        if (member_presence(*parsed, key) != Presence::present || !parsed->at(key).is_string()) {
            return tl::unexpected(std::string("réponse illisible: ") + key +
                                  " manquant ou invalide");
        }
    }
    return *std::move(parsed);
}

bool is_char_boundary(std::string_view text, std::size_t at) {
    // A byte of the form 10xxxxxx continues a UTF-8 sequence, so a cut there would split a
    // character; an offset at or past the end counts as a boundary.
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

} // namespace

Result<std::string> minecraft_login_with_xbox(const HttpClient& client, std::string_view user_hash,
                                              std::string_view xsts_token) {
    json body = json::object();
    body["identityToken"] = "XBL3.0 x=" + std::string(user_hash) + ";" + std::string(xsts_token);
    HttpRequest request =
        HttpRequest::post(minecraft_services_url("/authentication/login_with_xbox"));
    request.set_json_body(body);
    request.headers.add("Accept", ""); // no Accept field at all, not even the client default

    auto response = client.send(request);
    if (!response) {
        return tl::unexpected(minecraft_auth_failed_error(response.error().text));
    }
    if (!response->is_success()) {
        return tl::unexpected(map_minecraft_services_error(*response));
    }
    auto reply = read_object_with_strings(response->body, {"access_token"});
    if (!reply) {
        return tl::unexpected(minecraft_auth_failed_error(reply.error()));
    }
    return reply->at("access_token").get<std::string>();
}

Result<PlayerIdentity> fetch_minecraft_profile(const HttpClient& client,
                                               std::string_view minecraft_access_token) {
    HttpRequest request = HttpRequest::get(minecraft_services_url("/minecraft/profile"));
    request.bearer_token = std::string(minecraft_access_token);

    auto response = client.send(request);
    if (!response) {
        return tl::unexpected(minecraft_auth_failed_error(response.error().text));
    }
    // 404 is checked before is_success so the missing profile gets its own kind, and unlike the
    // other failures it writes nothing to standard error.
    if (response->status == 404) {
        return tl::unexpected(command_error(CommandErrorKind::no_minecraft_profile,
                                            "Ce compte ne possède pas Minecraft: Java Edition."));
    }
    if (!response->is_success()) {
        return tl::unexpected(map_minecraft_services_error(*response));
    }
    auto reply = read_object_with_strings(response->body, {"id", "name"});
    if (!reply) {
        return tl::unexpected(minecraft_auth_failed_error(reply.error()));
    }
    return PlayerIdentity{hyphenate_profile_id(reply->at("id").get_ref<const std::string&>()),
                          reply->at("name").get<std::string>()};
}

CommandError map_minecraft_services_error(const HttpResponse& response) {
    if (response.status == 429) {
        const auto header = response.headers.get("Retry-After");
        const std::optional<std::uint64_t> seconds =
            header ? retry_after_seconds(*header) : std::nullopt;
        write_console_line("[auth] limite de requêtes Minecraft Services (429), Retry-After: ",
                           seconds ? "Some(" + std::to_string(*seconds) + ")" : "None");
        // A Retry-After of 0, or one that cannot be read, gives the message without a number.
        if (seconds && *seconds > 0) {
            // Seconds round up to whole minutes: 61 gives 2, 120 gives 2, and 1 gives 1.
            const std::uint64_t minutes = *seconds / 60 + (*seconds % 60 != 0 ? 1 : 0);
            return command_error(CommandErrorKind::rate_limited,
                                 "Trop de tentatives de connexion. Patientez environ " +
                                     std::to_string(minutes) + " min puis réessayez.");
        }
        return command_error(
            CommandErrorKind::rate_limited,
            "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.");
    }
    // The body is decoded lossily, so a body that is not valid UTF-8 still prints.
    write_console_line("[auth] échec Minecraft Services: ", "HTTP " + status_text(response.status) +
                                                                ": " +
                                                                decode_utf8_lossy(response.body));
    return command_error(CommandErrorKind::minecraft_auth_failed,
                         "L'authentification auprès des services Minecraft a échoué.");
}

CommandError minecraft_auth_failed_error(std::string_view cause) {
    write_console_line("[auth] échec Minecraft Services: ", cause);
    return command_error(CommandErrorKind::minecraft_auth_failed,
                         "L'authentification auprès des services Minecraft a échoué.");
}

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    // Only tab and bytes 0x20 to 0x7E pass, so any byte of 0x80 or above rejects the whole value.
    const bool readable =
        std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
    if (!readable) {
        return std::nullopt;
    }
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // Spaces and tabs are trimmed at both ends, then one leading "+" is dropped: "\t+30 " becomes
    // "30", while "+" alone becomes empty and gives none.
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    if (value.starts_with('+')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t seconds = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The bound is checked before seconds * 10 + digit could pass 2^64 - 1, so a longer value
        // gives none instead of wrapping.
        if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

std::string hyphenate_profile_id(std::string_view id) {
    static constexpr std::array<std::size_t, 4> cuts{8, 12, 16, 20};
    // An identifier that is not 32 bytes long, or whose cut points fall inside a multibyte UTF-8
    // character, comes back unchanged.
    if (id.size() != 32 ||
        !std::ranges::all_of(cuts, [id](std::size_t at) { return is_char_boundary(id, at); })) {
        return std::string(id);
    }
    std::string hyphenated;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        // Each piece up to a cut is followed by "-", so 32 bytes become 8-4-4-4-12 with four
        // hyphens, 36 bytes in all.
        hyphenated.append(id.substr(from, at - from)).push_back('-');
        from = at;
    }
    hyphenated.append(id.substr(from));
    return hyphenated;
}

} // namespace qv::auth
