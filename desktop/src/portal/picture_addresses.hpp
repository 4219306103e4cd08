#pragma once

#include "core/json.hpp"

#include <string>
#include <string_view>

namespace qv::portal {

// A picture address of a listing, a feed item or a login picture, made loadable by the page: a
// path on the community API (it begins with "/") gets the base in front of it; any other value,
// a full address included, is given back unchanged, so no value can lead to another host or be
// turned into a broken address.
std::string absolute_picture_address(std::string_view base, std::string_view address);

// Rewrites in place every "src" or "image" member, at any depth, whose value is a text beginning
// with "/content/images/": the base is put in front of it. Other members, texts directly in an
// array and values already absolute are left as they are, so a second pass changes nothing.
void absolutize_content_images(json& value, std::string_view base);

} // namespace qv::portal
