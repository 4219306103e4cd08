#include "admin/modpack_commands.hpp"

#include "admin/admin_request.hpp"
#include "core/percent_encoding.hpp"

namespace qv::admin {

namespace {

std::string mod_path(std::string_view id, std::string_view rest = {}) {
    std::string path = "/admin/modpack/mods/" + encode_path_segment(id);
    path.append(rest);
    return path;
}

} // namespace

Result<json> admin_get_modpack(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/modpack");
}

Result<json> admin_get_history(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/modpack/history");
}

Result<json> admin_check_updates(const AuthConfig& config, SessionState& session) {
    return staff_request(config, session, HttpMethod::get, "/admin/modpack/updates");
}

Result<json> admin_apply_updates(const AuthConfig& config, SessionState& session,
                                 const std::optional<std::vector<std::string>>& ids) {
    const AdminBody body = ids ? AdminBody::of_json({{"ids", *ids}}) : AdminBody{};
    return staff_request(config, session, HttpMethod::post, "/admin/modpack/updates/apply", {},
                         body);
}

Result<json> admin_set_mod_update_channel(const AuthConfig& config, SessionState& session,
                                          std::string_view id, std::string_view channel) {
    return staff_request(config, session, HttpMethod::put, mod_path(id, "/update-channel"), {},
                         AdminBody::of_json({{"channel", channel}}));
}

Result<json> admin_set_mod_audience(const AuthConfig& config, SessionState& session,
                                    std::string_view id, std::string_view audience) {
    return staff_request(config, session, HttpMethod::put, mod_path(id, "/audience"), {},
                         AdminBody::of_json({{"audience", audience}}));
}

Result<json> admin_remove_mod(const AuthConfig& config, SessionState& session,
                              std::string_view id) {
    return staff_request(config, session, HttpMethod::delete_, mod_path(id));
}

Result<json> admin_get_minecraft_versions(const AuthConfig& config, SessionState& session,
                                          bool snapshots) {
    return staff_request(config, session, HttpMethod::get, "/admin/minecraft-versions",
                         {{"snapshots", snapshots ? "1" : "0"}});
}

Result<json> admin_update_settings(const AuthConfig& config, SessionState& session,
                                   const std::optional<std::string>& minecraft_version) {
    json body = json::object();
    if (minecraft_version) {
        body["minecraftVersion"] = *minecraft_version;
    }
    return staff_request(config, session, HttpMethod::put, "/admin/modpack/settings", {},
                         AdminBody::of_json(std::move(body)));
}

} // namespace qv::admin
