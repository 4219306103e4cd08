#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "game/install_pipeline.hpp"

#include <string>
#include <tl/expected.hpp>

namespace qv::inline core {
class Shell;
} // namespace qv::core

namespace qv::game {

// The player as the page knows them; used only when the session cannot be renewed.
struct PageProfile {
    std::string uuid;
    std::string username;
};

// The `profile` argument: an object with the texts "uuid" and "username"; other keys ignored.
tl::expected<PageProfile, std::string> page_profile_from_json(const json& value);

// Renews the session from the stored account, loads the modpack and installs or updates the game.
// When Minecraft Services limits the sign-ins or the network does not answer, goes on with the
// session in memory and the page's profile, so a signed-in player can still install and play.
// The caller owns the game phase. Blocks: run it inside the command's task.
Result<LaunchPlan> prepare_game(Shell& app, const AuthConfig& config, SessionState& session,
                                const PageProfile& profile);

} // namespace qv::game
