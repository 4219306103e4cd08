#include "portal/feed.hpp"

#include "portal/feed_records.hpp"
#include "portal/picture_addresses.hpp"
#include "portal/portal_request.hpp"

#include <string>
#include <utility>

namespace qv::portal {

Result<json> get_feed(const AuthConfig& config) {
    const std::string base = api_base(config);
    auto reply = portal_request(PortalRequest{.base = base, .path = "/feed"}, read_feed_response);
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    json items = json::array();
    for (FeedItem& item : reply->items) {
        if (item.image) {
            item.image = absolute_picture_address(base, *item.image);
        }
        items.push_back(to_json(item));
    }
    return items;
}

} // namespace qv::portal
