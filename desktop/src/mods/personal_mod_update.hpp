#pragma once

#include "core/http.hpp"
#include "core/json.hpp"
#include "mods/personal_mods.hpp"
#include "mods/personal_mods_changes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::game {

// What updating personal mods did: the names of the mods whose jar was replaced, and one
// "<name> : <why>" text per mod that could not be, both in the order asked.
struct ModUpdateResults {
    std::vector<std::string> updated;
    std::vector<std::string> errors;
};

// {"mods", "updated", "errors"}, in that order.
json to_json(const std::vector<PersonalMod>& mods, const ModUpdateResults& results);

// Replaces each named jar of the folder (a "file" of the listing, enabled or not) by the newest
// Fabric release of its project for `minecraft_version`, one after the other. A name that is not a
// jar of the folder, that Modrinth does not know or that has nothing newer is passed over. The
// release's jar comes only from Modrinth's download host, at most `largest_download` bytes, its
// SHA-512 checked before the folder is touched; it is written beside and renamed into place,
// keeps the old jar's enabled state, and never replaces another mod's file.
ModUpdateResults update_mod_files(const HttpClient& client, const std::filesystem::path& folder,
                                  const std::vector<std::string>& files,
                                  const std::string& minecraft_version,
                                  std::uint64_t largest_download = largest_personal_mod);

} // namespace qv::game
