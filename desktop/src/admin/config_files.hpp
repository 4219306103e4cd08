#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "core/shell.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::admin {

// The mod configuration files of the staff's modpack draft, kept by the community API. Paths are
// relative to the game's instance/config folder, with "/" between their parts.

// What a scan of a config folder keeps: at most 500 paths, sorted by their bytes, and how many
// files it met and left out.
struct ConfigScan {
    std::vector<std::string> paths;
    std::size_t skipped = 0;
};

inline constexpr int deepest_config_folder = 8;
inline constexpr std::size_t most_config_files = 500;

// Adds the files of `folder` (at `depth` below `root`) to the scan and walks its subfolders, down
// to 8 levels below the root. A file is kept when the modpack may carry it (is_allowed_config_file)
// and its lower-cased path names no fingerprint, cache or history, while fewer than 500 are kept;
// any other file is counted as skipped. Links are neither followed nor counted; what cannot be
// listed is passed over.
void walk_config_files(const std::filesystem::path& root, const std::filesystem::path& folder,
                       int depth, ConfigScan& scan);

// The scan of a whole config folder, its paths sorted. Never fails.
ConfigScan collect_config_files(const std::filesystem::path& folder);

// The text without its lines whose key (before "=" or ":", white space trimmed, lower-cased) is
// "microphone" or "speaker": a player's own audio devices stay theirs. The other lines are kept
// byte for byte.
std::string without_audio_device_lines(std::string_view text);

// Writes one file of the draft; the reply's "view". A server error text for the file fails the
// command with that text.
Result<json> admin_save_config(const AuthConfig& config, SessionState& session,
                               std::string_view path, std::string_view content);
// Removes one file; the reply unchanged.
Result<json> admin_remove_config(const AuthConfig& config, SessionState& session,
                                 std::string_view path);
// Replaces the draft's files with those of the host's own config folder: {"view", "errors",
// "imported", "ignored"}. A file that cannot be read stops the command with its error, and the
// draft keeps its files.
Result<json> admin_import_own_config(Shell& app, const AuthConfig& config, SessionState& session);

} // namespace qv::admin
