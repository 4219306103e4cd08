#include "install/install_marker.hpp"

#include "core/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv::game {

namespace {

constexpr const char* marker_name = "install-in-progress";

} // namespace

std::filesystem::path install_marker_path(const std::filesystem::path& game_dir) {
    return game_dir / marker_name;
}

bool install_marker_present(const std::filesystem::path& game_dir) {
    std::error_code ignored;
    return std::filesystem::exists(
        std::filesystem::symlink_status(install_marker_path(game_dir), ignored));
}

std::error_code write_install_marker(const std::filesystem::path& game_dir) {
    if (auto error = create_dirs(game_dir)) {
        return error;
    }
    return write_file_atomic(install_marker_path(game_dir), "");
}

std::error_code flush_and_remove_install_marker(const std::filesystem::path& game_dir) {
    const int folder = ::open(game_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return last_system_error();
    }
    // Some file systems cannot sync a folder (EINVAL): the marker may then come back after a power
    // loss, and the next install checks every file once more.
    std::error_code error;
    if (::syncfs(folder) != 0 || (::unlinkat(folder, marker_name, 0) != 0 && errno != ENOENT) ||
        (::fsync(folder) != 0 && errno != EINVAL)) {
        error = last_system_error();
    }
    ::close(folder);
    return error;
}

} // namespace qv::game
