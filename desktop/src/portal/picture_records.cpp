#include "portal/picture_records.hpp"

namespace qv::portal {

namespace {

constexpr auto login_image_shape = record_shape<LoginImage>(
    "struct LoginImage", required_member("id", &LoginImage::id, read_string),
    required_member("url", &LoginImage::url, read_string),
    required_member("bytes", &LoginImage::bytes, read_u64));

constexpr auto login_images_response_shape = record_shape<LoginImagesResponse>(
    "struct LoginImagesResponse",
    required_member("images", &LoginImagesResponse::images, read_list<read_login_image>));

constexpr auto welcome_image_response_shape = record_shape<WelcomeImageResponse>(
    "struct WelcomeImageResponse",
    optional_member("image", &WelcomeImageResponse::image, read_login_image));

} // namespace

Read<LoginImage> read_login_image(const json& value) {
    return read_record(value, login_image_shape);
}

Read<LoginImagesResponse> read_login_images_response(const json& value) {
    return read_record(value, login_images_response_shape);
}

Read<WelcomeImageResponse> read_welcome_image_response(const json& value) {
    return read_record(value, welcome_image_response_shape);
}

json to_json(const LoginImage& image) {
    return write_record(image, login_image_shape);
}

} // namespace qv::portal
