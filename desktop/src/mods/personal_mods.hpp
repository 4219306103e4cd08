#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// A staff member's own mod beside the modpack: one file of the personal-mods folder, switched off
// by the ".disabled" suffix. `file` never carries the suffix.
struct PersonalMod {
    std::string file;
    std::string name; // the Fabric metadata's name, else the file stem
    std::optional<std::string> version;
    std::uint64_t size = 0;
    bool enabled = true;
    std::vector<std::string> issues; // compatibility problems; empty as listed

    bool operator==(const PersonalMod&) const = default;
};

// {"file", "name", "version", "size", "enabled", "issues"}, in that order.
json to_json(const PersonalMod& mod);

// The id, name and version of a file's Fabric metadata.
struct ModIdentity {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> version;
};

// <game folder>/instance/mods-staff. Neither checked nor created.
std::filesystem::path personal_mods_dir(const std::filesystem::path& game_dir);

// The folder's personal mods, sorted by file name with ASCII letters lower-cased. Never fails: an
// unreadable folder lists as empty, an unreadable jar has no metadata.
std::vector<PersonalMod> read_personal_mods_dir(const std::filesystem::path& folder);

// The file of a switched-off mod: `file` followed by ".disabled".
std::string disabled_file_name(std::string_view file);

// The mod's file on disk, with ".disabled" when it is switched off.
std::filesystem::path personal_mod_path(const std::filesystem::path& folder,
                                        const PersonalMod& mod);

bool is_jar_name(std::string_view name);

// The test for a file name from the page or a chosen file, before it is ever joined to the folder.
bool is_valid_mod_file_name(std::string_view name);

ModIdentity read_mod_identity(const std::filesystem::path& file);

// Deletes the folder's files whose Fabric id is one of `mod_ids`; gives the display texts of those
// deleted (metadata name, else id), sorted. Never fails.
std::vector<std::string> remove_mods_already_in_modpack(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& mod_ids);

} // namespace qv::game
