#pragma once

#include "core/expected.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "mods/modrinth_client.hpp"
#include "mods/modrinth_version.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::game {

// Where a personal mod stands against Modrinth's releases of its project.
enum class ModUpdateStatus : std::uint8_t {
    unknown,    // Modrinth does not know the file
    up_to_date, // nothing newer is offered
    update,     // a newer Fabric release exists for the modpack's Minecraft version
    not_yet,    // a newer Fabric release exists, for other Minecraft versions only
    none,       // known, but nothing of its project for the modpack's Minecraft version
};

// "unknown", "up-to-date", "update", "not-yet", "none".
std::string_view update_status_name(ModUpdateStatus status);

struct ModUpdateState {
    ModUpdateStatus status = ModUpdateStatus::unknown;
    std::optional<Version> latest; // the newer release, for update and not-yet
};

// The state of the file whose SHA-1 was asked about in `lookup`.
ModUpdateState mod_update_state(const ModrinthLookup& lookup, const std::string& sha1);

// {"version", "type", "minecraft", "url"}: the release and its page on the Modrinth site.
json latest_version_info(const Version& version);

// {"file", "status", "latest"}; latest is null without a newer release.
json to_json(std::string_view file, const ModUpdateState& state);

// The states of the folder's personal mods, enabled or not, in the listing's order. A jar that
// cannot be read is left out; an empty folder asks Modrinth nothing. The error is the Modrinth
// client's text (or that of the hashing task), for the logs.
qv::Expected<json, std::string> check_mod_updates(const HttpClient& client,
                                                  const std::filesystem::path& folder,
                                                  const std::string& minecraft_version);

} // namespace qv::game
