#include "portal/picture_addresses.hpp"

namespace qv::portal {

namespace {

constexpr std::string_view content_images_prefix = "/content/images/";

bool is_content_image(std::string_view key, const json& member) {
    return (key == "src" || key == "image") && member.is_string() &&
           member.get_ref<const std::string&>().starts_with(content_images_prefix);
}

} // namespace

std::string absolute_picture_address(std::string_view base, std::string_view address) {
    if (address.starts_with('/')) {
        return std::string(base) + std::string(address);
    }
    return std::string(address);
}

// Recursive: a parsed document nests at most max_json_nesting levels.
void absolutize_content_images(json& value, std::string_view base) {
    if (value.is_array()) {
        for (json& element : value) {
            absolutize_content_images(element, base);
        }
    } else if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (is_content_image(member.key(), member.value())) {
                member.value() = std::string(base) + member.value().get<std::string>();
            } else {
                absolutize_content_images(member.value(), base);
            }
        }
    }
}

} // namespace qv::portal
