#include "portal/picture_records.hpp"

#include "core/records.hpp"

namespace qv::portal {

tl::expected<LoginImage, std::string> read_login_image(const json& value) {
    LoginImage image;
    RecordReader reader(value, "struct LoginImage");
    reader.required("id", image.id, read_string);
    reader.required("url", image.url, read_string);
    reader.required("bytes", image.bytes, read_u64);
    return reader.finish(std::move(image));
}

tl::expected<LoginImagesResponse, std::string> read_login_images_response(const json& value) {
    LoginImagesResponse response;
    RecordReader reader(value, "struct LoginImagesResponse");
    reader.required("images", response.images, read_list<LoginImage, read_login_image>);
    return reader.finish(std::move(response));
}

tl::expected<WelcomeImageResponse, std::string> read_welcome_image_response(const json& value) {
    WelcomeImageResponse response;
    RecordReader reader(value, "struct WelcomeImageResponse");
    reader.optional("image", response.image, read_login_image);
    return reader.finish(std::move(response));
}

json to_json(const LoginImage& image) {
    return {{"id", image.id}, {"url", image.url}, {"bytes", image.bytes}};
}

} // namespace qv::portal
