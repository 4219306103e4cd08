#include "portal/community_pictures.hpp"

#include "portal/picture_addresses.hpp"
#include "portal/picture_records.hpp"
#include "portal/portal_request.hpp"

#include <string>
#include <utility>

namespace qv::portal {

namespace {

json loadable(LoginImage image, std::string_view base) {
    image.url = absolute_picture_address(base, image.url);
    return to_json(image);
}

} // namespace

Result<json> get_login_images(const AuthConfig& config) {
    const std::string base = api_base(config);
    auto reply = portal_request(
        PortalRequest{.base = base,
                      .path = "/login-images",
                      .deadline_detail = "API Quorvel trop lente (images de connexion)"},
        read_login_images_response);
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    json images = json::array();
    for (LoginImage& image : reply->images) {
        images.push_back(loadable(std::move(image), base));
    }
    return images;
}

Result<json> get_welcome_image(const AuthConfig& config) {
    const std::string base = api_base(config);
    auto reply =
        portal_request(PortalRequest{.base = base,
                                     .path = "/welcome-image",
                                     .deadline_detail = "API Quorvel trop lente (image d'accueil)"},
                       read_welcome_image_response);
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    if (!reply->image) {
        return json(nullptr);
    }
    return loadable(std::move(*reply->image), base);
}

} // namespace qv::portal
