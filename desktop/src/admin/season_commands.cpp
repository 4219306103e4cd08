#include "admin/season_commands.hpp"

#include "portal/portal_request.hpp"

#include <string>
#include <utility>

namespace qv::admin {

namespace {

Result<json> post_season(const AuthConfig& config, SessionState& session, std::uint32_t season,
                         std::string_view what, json body) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    const std::string base = portal::api_base(config);
    std::string path = "/seasons/" + std::to_string(season);
    path.append("/").append(what);
    auto reply = portal::portal_request(portal::PortalRequest{.base = base,
                                                              .method = HttpMethod::post,
                                                              .path = std::move(path),
                                                              .bearer_token = std::move(*token),
                                                              .body = std::move(body)});
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    return json(nullptr);
}

} // namespace

Result<json> set_season_settings(const AuthConfig& config, SessionState& session,
                                 std::uint32_t season, const json& settings) {
    return post_season(config, session, season, "settings", settings);
}

Result<json> set_season_published(const AuthConfig& config, SessionState& session,
                                  std::uint32_t season, bool published) {
    return post_season(config, session, season, "publication", {{"published", published}});
}

} // namespace qv::admin
