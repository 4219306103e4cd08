#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <string_view>

namespace qv::admin {

// The players whose name matches `query`, for an article's players block: the reply's "players"
// member as it is (an empty array when there is none). The query is sent as given, form-encoded
// as "q"; it needs a signed-in member. Request failures are those of admin_request.
Result<json> search_players(const AuthConfig& config, SessionState& session,
                            std::string_view query);

} // namespace qv::admin
