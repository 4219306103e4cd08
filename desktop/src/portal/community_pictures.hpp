#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

namespace qv::portal {

// The login pages' pictures, in the community API's order, each address made loadable. No
// session is used; the whole request gets 3 seconds.
Result<json> get_login_images(const AuthConfig& config);

// The welcome dialog's picture, or null when none is set; as get_login_images otherwise.
Result<json> get_welcome_image(const AuthConfig& config);

} // namespace qv::portal
