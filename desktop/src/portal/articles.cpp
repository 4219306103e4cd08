#include "portal/articles.hpp"

#include "portal/article_records.hpp"
#include "portal/article_slug.hpp"
#include "portal/picture_addresses.hpp"
#include "portal/portal_request.hpp"

#include <string>
#include <utility>

namespace qv::portal {

Result<json> get_articles(const AuthConfig& config, SessionState& session) {
    auto token = clone_session_token(session);
    const std::string base = api_base(config);
    auto reply = portal_request(
        PortalRequest{.base = base, .path = "/articles", .bearer_token = std::move(token)},
        read_articles_response);
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    json listings = json::array();
    for (ArticleListing& listing : reply->articles) {
        if (listing.image) {
            listing.image = absolute_picture_address(base, *listing.image);
        }
        listings.push_back(to_json(listing));
    }
    return listings;
}

Result<json> get_article(const AuthConfig& config, SessionState& session, std::string_view slug,
                         std::optional<bool> count_view) {
    if (auto checked = check_article_slug(slug); !checked) {
        return tl::unexpected(std::move(checked).error());
    }
    auto token = clone_session_token(session);
    const std::string base = api_base(config);
    std::string path = "/articles/" + std::string(slug);
    if (count_view == false) {
        path += "?view=0";
    }
    auto article = portal_request(
        PortalRequest{.base = base, .path = std::move(path), .bearer_token = std::move(token)});
    if (!article) {
        return tl::unexpected(std::move(article).error());
    }
    absolutize_content_images(*article, base);
    return std::move(*article);
}

} // namespace qv::portal
