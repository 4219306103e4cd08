#pragma once

#include "core/player_identity.hpp"
#include "core/shared_states.hpp"

#include <string>

namespace qv::testing_support {

// Two remembered accounts and their stored refresh tokens.
inline const PlayerIdentity account_a{"069a79f4-44e9-4726-a5be-fca90e38aaf5", "Notch"};
inline const PlayerIdentity account_b{"853c80ef-3c37-49fd-aa49-938b674adae6", "jeb_"};
inline const std::string refresh_a = "M.C5_BAY.-stored-refresh-token-of-a";
inline const std::string refresh_b = "M.C5_BAY.-stored-refresh-token-of-b";

// Sign-in settings whose community service is never reached.
inline const AuthConfig offline_auth_config{"quorvel-test-client", "https://api.invalid", 8901};

} // namespace qv::testing_support
