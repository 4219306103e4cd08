#include "core/app_paths.hpp"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qv::inline core {

namespace {

// An environment value that is set, non-empty and absolute.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_from_password_database() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

} // namespace

qv::Expected<std::filesystem::path, std::string> resolve_app_data_dir() {
    // Relative XDG values are to be ignored, as the XDG Base Directory rules say.
    if (auto data_home = absolute_env("XDG_DATA_HOME")) {
        return *data_home / app_identifier;
    }
    auto home = absolute_env("HOME");
    if (!home) {
        home = home_from_password_database();
    }
    if (!home) {
        return tl::unexpected(std::string(
            "no application data folder: XDG_DATA_HOME and HOME are unset or not absolute"));
    }
    return *home / ".local" / "share" / app_identifier;
}

} // namespace qv::inline core
