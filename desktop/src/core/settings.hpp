#pragma once

#include "core/command_error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::inline core {

class Shell;

// The launcher settings kept in settings.json, with their defaults.
struct Settings {
    std::uint32_t ram_min_mb = 2048;
    std::uint32_t ram_max_mb = 4096;
    std::string jvm_args;
    std::optional<std::string> java_path;
    bool fullscreen = false;
    std::uint32_t window_width = 1280;
    std::uint32_t window_height = 720;
    bool auto_connect = false;
    bool minimize_while_playing = false;
    bool open_logs_on_launch = false;
    std::optional<std::string> game_dir;
    bool beta_channel = true;
    bool staff_rank = false;
    bool personal_mods_enabled = true;
    bool import_offered = false;

    bool operator==(const Settings&) const = default;
};

// The fifteen camelCase keys, in the order of the file.
json to_json(const Settings& settings);

// Reads a settings object: unknown keys are skipped, a missing key takes its default, null is
// accepted only for the two optional texts. The error is the JSON reader's own message, as the
// dispatcher reports it after "invalid args `settings` for command `save_settings`: ".
qv::Expected<Settings, std::string> settings_from_json(const json& value);

// <application data folder>/settings.json.
Result<std::filesystem::path> settings_path(Shell& app);

// The saved settings; any fault (no file, unreadable, not strictly valid) gives all defaults.
Settings load_settings(Shell& app);

// Replaces settings.json atomically, so a reader on another thread sees the old or the new file.
// A settings.json that is there but gives the defaults (it cannot be read, or is refused) is
// never written over: it is first renamed to "settings.json.unreadable-<date>-<time>" beside it,
// and the launcher log says where. When that rename fails, nothing is written.
Result<void> write_settings(Shell& app, const Settings& settings);

// The chosen game folder, else <application data folder>/game. Neither checked nor created.
Result<std::filesystem::path> game_dir(Shell& app, const Settings& settings);

// Commands.
json get_settings(Shell& app);
Result<json> save_settings(Shell& app, Settings settings);
Result<json> set_staff_rank(Shell& app, bool staff);
Result<json> mark_import_offered(Shell& app);
json import_prompt_needed(Shell& app);

} // namespace qv::inline core
