#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "updater/update_state.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::updater {

// The update found at start-up not to have taken: null or {from, to}.
Result<json> last_update_failure(FailedUpdate& failed);

// Forgets that update: empties `failed`, deletes pending.json and logs the dismissal, whether or
// not a failure was held.
Result<json> dismiss_update_failure(Shell& app, FailedUpdate& failed);

} // namespace qv::updater
