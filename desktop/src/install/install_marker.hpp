#pragma once

#include <filesystem>
#include <system_error>

namespace qv::game {

// "install-in-progress" at the game folder's root: written durably before an install's first
// download and removed once every downloaded file has reached the disk. Found at the start of an
// install, it says the last one stopped in between (failed, killed or cut by a power loss), so
// a file may have its full length without its content.
std::filesystem::path install_marker_path(const std::filesystem::path& game_dir);

bool install_marker_present(const std::filesystem::path& game_dir);

// Writes the marker atomically, its folder synced.
[[nodiscard]] std::error_code write_install_marker(const std::filesystem::path& game_dir);

// Flushes the game folder's file system (one syncfs for every file renamed into place, where an
// fsync per file would cost a journal commit each), then removes the marker and syncs the folder.
[[nodiscard]] std::error_code
flush_and_remove_install_marker(const std::filesystem::path& game_dir);

} // namespace qv::game
