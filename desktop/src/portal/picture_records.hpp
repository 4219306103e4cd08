#pragma once

#include "core/record_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::portal {

// A picture the community chose for the login page or the welcome dialog.
struct LoginImage {
    std::string id;
    std::string url;
    std::uint64_t bytes = 0;
};

// The reply of GET /login-images.
struct LoginImagesResponse {
    std::vector<LoginImage> images;
};

// The reply of GET /welcome-image: no picture when "image" is absent or null.
struct WelcomeImageResponse {
    std::optional<LoginImage> image;
};

Read<LoginImage> read_login_image(const json& value);
Read<LoginImagesResponse> read_login_images_response(const json& value);
Read<WelcomeImageResponse> read_welcome_image_response(const json& value);

json to_json(const LoginImage& image);

} // namespace qv::portal
