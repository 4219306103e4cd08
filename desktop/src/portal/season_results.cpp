#include "portal/season_results.hpp"

#include "core/percent_encoding.hpp"
#include "portal/portal_request.hpp"
#include "portal/season_records.hpp"

#include <string>
#include <utility>

namespace qv::portal {

Result<json> get_latest_winners(const AuthConfig& config, SessionState& session) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    const std::string base = api_base(config);
    auto reply = portal_request(PortalRequest{.base = base,
                                              .path = "/seasons/latest-winners?limit=5",
                                              .bearer_token = std::move(*token)},
                                read_latest_winners_response);
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    return value_json(reply->winners);
}

Result<json> get_quorvel_profile(const AuthConfig& config, SessionState& session,
                                 std::string_view uuid) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    const std::string base = api_base(config);
    auto profile = portal_request(PortalRequest{.base = base,
                                                .path = "/players/" + encode_path_segment(uuid),
                                                .bearer_token = std::move(*token)},
                                  read_quorvel_profile);
    if (!profile) {
        return tl::unexpected(std::move(profile).error());
    }
    return to_json(*profile);
}

} // namespace qv::portal
