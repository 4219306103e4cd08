#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "mods/personal_mods.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

inline constexpr std::string_view personal_mods_change_failed =
    "Impossible de modifier les mods personnels.";

// 512 MiB: the largest jar the player may add.
inline constexpr std::uint64_t largest_personal_mod = 512ULL * 1024 * 1024;

// What adding jars did: the listing after it, one error text per file not added (in the order
// given), and the names of the personal mods deleted because the modpack now carries them.
struct PersonalModsChange {
    std::vector<PersonalMod> mods;
    std::vector<std::string> errors;
    std::vector<std::string> removed;
};

// {"mods", "errors", "removed"}, in that order.
json to_json(const PersonalModsChange& change);

// Copies each file into the folder (created when missing) under its own name, or over its
// disabled copy, which stays disabled. Each copy is complete or absent: it is written beside and
// renamed into place. A file that is not taken gets its error text and the others still go. Then
// the folder's mods that the modpack now carries are deleted. Fails only when the folder cannot
// be created or opened.
Result<PersonalModsChange>
add_personal_mods_from_paths(Shell& app, const std::filesystem::path& folder,
                             const std::vector<std::filesystem::path>& paths,
                             const AuthConfig& config, SessionState& session);

// Renames `file` to `file` followed by ".disabled", or back, when the source is a regular file
// (otherwise does nothing). Never replaces what has the other name: a mod kept both ways gives
// std::errc::file_exists. `file` must pass is_valid_mod_file_name.
[[nodiscard]] std::error_code set_mod_file_enabled(const std::filesystem::path& folder,
                                                   std::string_view file, bool enabled);

// Deletes `file`, then its disabled copy; a missing file is no error. `file` must pass
// is_valid_mod_file_name.
[[nodiscard]] std::error_code remove_mod_files(const std::filesystem::path& folder,
                                               std::string_view file);

} // namespace qv::game
