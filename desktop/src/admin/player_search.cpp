#include "admin/player_search.hpp"

#include "admin/admin_request.hpp"

#include <string>
#include <utility>

namespace qv::admin {

Result<json> search_players(const AuthConfig& config, SessionState& session,
                            std::string_view query) {
    auto reply = staff_request(config, session, HttpMethod::get, "/players/search",
                               {{"q", std::string(query)}});
    if (!reply) {
        return reply;
    }
    if (reply->is_object()) {
        if (const auto found = reply->find("players"); found != reply->end()) {
            return std::move(*found);
        }
    }
    return json::array();
}

} // namespace qv::admin
