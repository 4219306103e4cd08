#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <cstdint>

namespace qv::admin {

// A season's settings and the publication of its summary article. Both need a signed-in member
// ("invalid_session" otherwise, and nothing is sent) and go through the community-content request,
// so every request failure is the "network" error. The reply is dropped: the result is null.

Result<json> set_season_settings(const AuthConfig& config, SessionState& session,
                                 std::uint32_t season, const json& settings);

Result<json> set_season_published(const AuthConfig& config, SessionState& session,
                                  std::uint32_t season, bool published);

} // namespace qv::admin
