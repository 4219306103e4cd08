/*
 * Sends the host settings commands, one staff_request each, and returns the reply unchanged. The
 * picture uploads first pass through checked_picture, which refuses a bad size and turns the byte
 * vector into the raw body, then through upload_picture. Deleting a login picture first checks its
 * identifier with is_login_picture_id, so a refused name sends nothing.
 */
#include "admin/host_settings_commands.hpp"

#include "admin/admin_request.hpp"
#include "core/percent_encoding.hpp"

#include <algorithm>
#include <utility>

namespace qv::admin {

namespace {

// The picture's bytes when their count is allowed; the refusal otherwise.
Result<std::string> checked_picture(const std::vector<std::uint8_t>& bytes) {
    // An empty picture gets the same "too heavy" refusal as an oversized one: 0 or 1,048,577 bytes
    // is refused, while 1,048,576 passes.
    if (bytes.empty() || bytes.size() > largest_community_picture) {
        return tl::unexpected(fail_with_log("Image trop lourde (1 Mo au maximum) : réduisez-la.",
                                            std::to_string(bytes.size()) + " octets"));
    }
    // The bytes are copied one for one into the string the body carries.
    return std::string(bytes.begin(), bytes.end());
}

Result<json> upload_picture(const AuthConfig& config, SessionState& session, std::string_view path,
                            const std::vector<std::uint8_t>& bytes) {
    // The size is checked before staff_request looks at the session.
    auto picture = checked_picture(bytes);
    if (!picture) {
        return tl::unexpected(std::move(picture).error());
    }
    return staff_request(config, session, HttpMethod::post, path, {},
                         AdminBody::of_bytes(std::move(*picture)));
}

} // namespace

bool is_login_picture_id(std::string_view id) {
    // An identifier is 24 digits plus a four-character ending, 28 characters in all, such as 24
    // hexadecimal digits followed by ".png".
    constexpr std::size_t digits = 24;
    if (id.size() != digits + 4) {
        return false;
    }
    const std::string_view name = id.substr(0, digits);
    const std::string_view ending = id.substr(digits);
    // Only lower-case hexadecimal digits pass; an upper-case "A" fails the identifier.
    const bool hexadecimal = std::ranges::all_of(
        name, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hexadecimal && (ending == ".png" || ending == ".jpg");
}

Result<json> admin_get_servers(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/servers");
}

Result<json> admin_update_servers(const AuthConfig& config, SessionState& session,
                                  const json& servers) {
    return staff_request(config, session, HttpMethod::put, "/admin/servers", {},
                         AdminBody::of_json({{"servers", servers}}));
}

Result<json> admin_get_resourcepack(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/resourcepack");
}

Result<json> admin_update_resourcepack(const AuthConfig& config, SessionState& session,
                                       std::string_view mode,
                                       const std::optional<std::string>& url) {
    // "url" stays JSON null unless one is given.
    json body = {{"mode", mode}, {"url", nullptr}};
    if (url) {
        body["url"] = *url;
    }
    return staff_request(config, session, HttpMethod::put, "/admin/resourcepack", {},
                         AdminBody::of_json(std::move(body)));
}

Result<json> admin_get_launcher_history(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/launcher");
}

Result<json> admin_devices_signing_key(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/devices/signing-key");
}

Result<json> admin_upload_login_image(const AuthConfig& config, SessionState& session,
                                      const std::vector<std::uint8_t>& bytes) {
    return upload_picture(config, session, "/login-images", bytes);
}

Result<json> admin_delete_login_image(const AuthConfig& config, SessionState& session,
                                      std::string_view id) {
    // The identifier is checked before the session is looked at, and the refused text is kept in
    // the log only.
    if (!is_login_picture_id(id)) {
        return tl::unexpected(
            fail_with_log("Image inconnue.", "identifiant refusé : " + std::string(id)));
    }
    // The identifier goes through encode_path_segment even though it has already been checked.
    return staff_request(config, session, HttpMethod::delete_,
                         "/login-images/" + encode_path_segment(id));
}

Result<json> admin_upload_welcome_image(const AuthConfig& config, SessionState& session,
                                        const std::vector<std::uint8_t>& bytes) {
    return upload_picture(config, session, "/welcome-image", bytes);
}

Result<json> admin_delete_welcome_image(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::delete_, "/welcome-image");
}

} // namespace qv::admin
