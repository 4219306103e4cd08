#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

namespace qv::portal {

// The home feed's items in display order, each picture made loadable. Never sends the player's
// token.
Result<json> get_feed(const AuthConfig& config);

} // namespace qv::portal
