#pragma once

#include "core/expected.hpp"
#include "core/json.hpp"

#include <string>

namespace qv::inline core {

// Who a player is: their Minecraft profile's identifier and name, as the sign-in, the accounts
// store and the page know them.
struct PlayerIdentity {
    std::string uuid; // in the 8-4-4-4-12 form when it comes from Minecraft Services
    std::string username;

    bool operator==(const PlayerIdentity&) const = default;
};

// {"uuid", "username"}, in that order.
json to_json(const PlayerIdentity& player);

// An object with the texts "uuid" and "username"; other keys skipped.
qv::Expected<PlayerIdentity, std::string> read_player_identity(const json& value);

} // namespace qv::inline core
