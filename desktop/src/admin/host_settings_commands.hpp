#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::admin {

// What the community API hands to players beside the modpack: the game servers, the resource
// pack's address, the login and welcome pictures; and what a host reads: the launcher's release
// history and the public key of the device certificates. One request each with the signed-in
// member's token ("invalid_session" without one, nothing sent), the reply unchanged; failures are
// those of admin_request.

// A picture the page has already shrunk: 1 byte to 1 MiB.
inline constexpr std::size_t largest_community_picture = 1024U * 1024U;

Result<json> admin_get_servers(const AuthConfig& config, SessionState& session);
// PUT /admin/servers with {"servers": the page's list, unchanged}.
Result<json> admin_update_servers(const AuthConfig& config, SessionState& session,
                                  const json& servers);
Result<json> admin_get_resourcepack(const AuthConfig& config, SessionState& session);
// PUT /admin/resourcepack with {"mode", "url" (null without one)}.
Result<json> admin_update_resourcepack(const AuthConfig& config, SessionState& session,
                                       std::string_view mode,
                                       const std::optional<std::string>& url);
Result<json> admin_get_launcher_history(const AuthConfig& config, SessionState& session);
Result<json> admin_devices_signing_key(const AuthConfig& config, SessionState& session);

// The pictures are checked before the session is looked at: a size outside 1 byte to 1 MiB is
// refused with "Image trop lourde (1 Mo au maximum) : réduisez-la.", a login picture's name that
// is not 24 lower-case hexadecimal digits and ".png" or ".jpg" with "Image inconnue.".
Result<json> admin_upload_login_image(const AuthConfig& config, SessionState& session,
                                      const std::vector<std::uint8_t>& bytes);
Result<json> admin_delete_login_image(const AuthConfig& config, SessionState& session,
                                      std::string_view id);
Result<json> admin_upload_welcome_image(const AuthConfig& config, SessionState& session,
                                        const std::vector<std::uint8_t>& bytes);
Result<json> admin_delete_welcome_image(const AuthConfig& config, SessionState& session);

// The community API's name of a login picture: 24 lower-case hexadecimal digits, ".png" or ".jpg".
bool is_login_picture_id(std::string_view id);

} // namespace qv::admin
