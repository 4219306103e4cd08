#include "mods/personal_mods_changes.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "mods/personal_mods_listing.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

bool entry_exists(const FileDescriptor& folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The whole source, as it is when opened, into `name` of the folder.
[[nodiscard]] std::error_code copy_into(const FileDescriptor& folder, const fs::path& source,
                                        const std::string& name) {
    // The path may have been given another file since it was checked. The player chose it: a
    // link is followed.
    const auto from = open_regular_file(source, LinkRule::follow);
    if (!from) {
        return from.error();
    }
    if (from->size > largest_personal_mod) {
        return std::make_error_code(std::errc::file_too_large);
    }
    return fill_file_atomic_in(folder, name, [&](int to) {
        return copy_file_data(from->descriptor.get(), to, from->size);
    });
}

// The error text of one path, or nothing once it is copied.
std::optional<std::string> add_one(const FileDescriptor& folder, const fs::path& path) {
    const std::string name = decode_utf8_lossy(path.filename().native());
    if (!is_valid_mod_file_name(name)) {
        return name + " : ce n'est pas un fichier .jar.";
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return name + " : fichier introuvable.";
    }
    if (static_cast<std::uint64_t>(info.st_size) > largest_personal_mod) {
        return name + " : fichier trop volumineux (" + byte_cap_text(largest_personal_mod) +
               " maximum).";
    }
    // A jar added again while switched off replaces its disabled copy and stays off.
    const std::string disabled = disabled_file_name(name);
    const std::string& destination = entry_exists(folder, disabled) ? disabled : name;
    if (const std::error_code error = copy_into(folder, path, destination)) {
        return name + " : " + error.message();
    }
    return std::nullopt;
}

} // namespace

json to_json(const PersonalModsChange& change) {
    json object = json::object();
    object["mods"] = to_json(change.mods);
    object["errors"] = change.errors;
    object["removed"] = change.removed;
    return object;
}

Result<PersonalModsChange> add_personal_mods_from_paths(Shell& app, const fs::path& folder,
                                                        const std::vector<fs::path>& paths,
                                                        const AuthConfig& config,
                                                        SessionState& session) {
    if (const std::error_code error = create_dirs(folder)) {
        return tl::unexpected(
            fail_with_log(std::string(personal_mods_change_failed), error.message()));
    }
    const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.is_open()) {
        return tl::unexpected(
            fail_with_log(std::string(personal_mods_change_failed), last_system_error().message()));
    }
    PersonalModsChange change;
    for (const fs::path& path : paths) {
        if (auto error = add_one(opened, path)) {
            change.errors.push_back(std::move(*error));
        }
    }
    // One load serves the removal and the listing's checks.
    const std::optional<Modpack> modpack = fetch_modpack_for_mods(app, config, session);
    if (modpack) {
        std::vector<std::string> ids;
        std::ranges::transform(modpack->mods, std::back_inserter(ids), &ModFile::id);
        change.removed = remove_mods_already_in_modpack(folder, ids);
    }
    change.mods = check_personal_mods(folder, modpack);
    return change;
}

std::error_code set_mod_file_enabled(const fs::path& folder, std::string_view file, bool enabled) {
    const fs::path on = folder / file;
    const fs::path off = folder / disabled_file_name(file);
    const fs::path& from = enabled ? off : on;
    const fs::path& to = enabled ? on : off;
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // Replacing `to` would destroy the other copy of a mod kept both ways: the rename refuses a
    // name that is taken.
    return rename_no_replace(from, to);
}

std::error_code remove_mod_files(const fs::path& folder, std::string_view file) {
    for (const fs::path& path : {folder / file, folder / disabled_file_name(file)}) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return last_system_error();
        }
    }
    return {};
}

} // namespace qv::game
