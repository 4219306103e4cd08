#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/player_identity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::auth {

// The Minecraft access token for an XSTS token; "minecraft_auth_failed" or "rate_limited".
Result<std::string> minecraft_login_with_xbox(const HttpClient& client, std::string_view user_hash,
                                              std::string_view xsts_token);

// The Java Edition profile, its identifier hyphenated when Minecraft Services gives the
// 32-character form; "no_minecraft_profile" (silent) on 404, else "minecraft_auth_failed" or
// "rate_limited".
Result<PlayerIdentity> fetch_minecraft_profile(const HttpClient& client,
                                               std::string_view minecraft_access_token);

// A reply whose status is not a success: "rate_limited" for 429, else "minecraft_auth_failed".
CommandError map_minecraft_services_error(const HttpResponse& response);

// "minecraft_auth_failed"; writes "[auth] échec Minecraft Services: {cause}" to standard error.
CommandError minecraft_auth_failed_error(std::string_view cause);

// The seconds of a Retry-After value: printable ASCII or tabs only, then after trimming an
// optional "+" and decimal digits that fit in 64 bits. Anything else (a date included) is none.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// A 32-byte identifier in the 8-4-4-4-12 form; any other identifier unchanged.
std::string hyphenate_profile_id(std::string_view id);

} // namespace qv::auth
