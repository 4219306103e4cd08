#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <string_view>

namespace qv::portal {

// The winners of the latest seasons (the API is asked for 5), all that it sends, in its order.
// Needs a signed-in player, whose token goes with the request.
Result<json> get_latest_winners(const AuthConfig& config, SessionState& session);

// The record of the player `uuid`. Needs a signed-in player, whose token goes with the request.
Result<json> get_quorvel_profile(const AuthConfig& config, SessionState& session,
                                 std::string_view uuid);

} // namespace qv::portal
