/*
 * Deletes files left by an interrupted install, going by their names only, across a fixed table of
 * folders under the game folder. remove_stale_temporary_files opens the game folder once and opens
 * each area below it one component at a time, never through a link. It then hands the area to
 * clean, which lists the folder before it unlinks anything and goes into subfolders only when the
 * area is recursive. Each area's Leftovers kind decides, through is_leftover, which name patterns
 * count. link_temporary_path builds the names that is_link_temporary later recognises.
 */
#include "install/temporary_files.hpp"

#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "download/part_file.hpp"
#include "install/resource_pack.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

// Shared by link_temporary_path, which builds ".<name>.link-tmp", and is_link_temporary, which
// recognises it.
constexpr std::string_view link_suffix = ".link-tmp";

// The temporary names a folder may hold.
enum class Leftovers : std::uint8_t {
    any,           // a folder of the install's own: every name below
    atomic_writes, // a folder the player shares: only the atomic writes' names
    resource_pack, // the resource packs: the atomic writes' and the pack's download
};

struct Area {
    std::string_view folder; // relative to the game folder, "" for the folder itself
    bool recursive;
    Leftovers leftovers;
};

// Each folder is cleaned through its own entry. For example, "instance" is not recursive, so its
// subfolders such as saves are never entered, while mods and config have entries of their own with
// their own rules.
constexpr auto areas = std::to_array<Area>({
    {"", false, Leftovers::atomic_writes},
    {"cache", false, Leftovers::any},
    {"versions", true, Leftovers::any},
    {"assets/indexes", false, Leftovers::any},
    {"assets/log_configs", false, Leftovers::any},
    {"assets/objects", true, Leftovers::any},
    {"libraries", true, Leftovers::any},
    {"runtime", true, Leftovers::any},
    {"natives", true, Leftovers::any},
    {"instance", false, Leftovers::atomic_writes},
    {"instance/mods", false, Leftovers::any},
    {"instance/config", true, Leftovers::atomic_writes},
    {"instance/resourcepacks", false, Leftovers::resource_pack},
});

// The name must be longer than the suffix, so a file named exactly the suffix is not taken.
bool is_download_part(std::string_view name) {
    return name.size() > download_part_suffix.size() && name.ends_with(download_part_suffix);
}

// Needs a leading dot and at least one character before the suffix: ".java.link-tmp" matches,
// ".link-tmp" does not.
bool is_link_temporary(std::string_view name) {
    return name.size() > link_suffix.size() + 1 && name.starts_with('.') &&
           name.ends_with(link_suffix);
}

// Atomic-write names count in every kind of area. The switch only adds the patterns that the
// area's kind also allows.
bool is_leftover(std::string_view name, Leftovers leftovers, std::string_view pack_part) {
    if (is_atomic_write_temporary(name)) {
        return true;
    }
    switch (leftovers) {
    case Leftovers::any:
        return is_download_part(name) || is_link_temporary(name);
    case Leftovers::atomic_writes:
        return false;
    case Leftovers::resource_pack:
        // Only the exact file name of the resource pack's part file, so other partial downloads a
        // player keeps there stay.
        return name == pack_part;
    }
    return false;
}

struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

// The folder `name` inside the open folder `parent`, never through a link; nothing when it is
// missing, a link or anything but a folder.
Folder open_folder_at(int parent, const char* name) {
    // O_NOFOLLOW together with O_DIRECTORY makes the open fail on a link or a non-folder, which
    // shows up as a null Folder.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    // On success the DIR takes over fd and closedir releases it. On failure it is closed here, and
    // Folder(nullptr) is returned.
    if (dir == nullptr) {
        ::close(fd);
    }
    return Folder(dir);
}

// `relative` below `game`, one part at a time.
Folder open_area(const Folder& game, std::string_view relative) {
    // Reopening "." gives each area its own stream, so reading one area never moves the game
    // folder's position. For "" the loop does nothing and this copy is the result.
    Folder folder = open_folder_at(::dirfd(game.get()), ".");
    for (const auto& part : fs::path(relative)) {
        if (!folder) {
            break;
        }
        // Opening from the previous folder's descriptor means a link at any step stops the walk
        // with nothing.
        folder = open_folder_at(::dirfd(folder.get()), part.c_str());
    }
    return folder;
}

bool is_folder(int parent, const dirent& entry) {
    // Some file systems report DT_UNKNOWN, and only then is fstatat asked.
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a file, so it is never descended into
    // and can only be unlinked by name.
    struct stat info {};
    return ::fstatat(parent, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
}

void clean(const Folder& folder, const fs::path& path, const Area& area,
           std::string_view pack_part) {
    const int fd = ::dirfd(folder.get());
    std::vector<std::string> leftovers;
    std::vector<std::string> subfolders;
    // Removed once the listing is done, so that no entry is skipped.
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Folders are never removed. In a non-recursive area they are skipped.
        if (is_folder(fd, *entry)) {
            if (area.recursive) {
                subfolders.emplace_back(name);
            }
        } else if (is_leftover(name, area.leftovers, pack_part)) {
            leftovers.emplace_back(name);
        }
    }
    for (const std::string& name : leftovers) {
        const std::string shown = decode_utf8_lossy((path / name).native());
        // A flag of 0 removes only non-folders. A file already gone (ENOENT) is passed over
        // without a line.
        if (::unlinkat(fd, name.c_str(), 0) == 0) {
            write_console_line("[jeu] fichier temporaire d'une installation interrompue retiré : ",
                               shown);
        } else if (errno != ENOENT) {
            write_console_line("[jeu] fichier temporaire non retiré : ",
                               shown + " : " + last_system_error().message());
        }
    }
    // Subfolders go after the files, each with the same area rules and a path extended for the
    // messages.
    for (const std::string& name : subfolders) {
        if (const Folder inside = open_folder_at(fd, name.c_str())) {
            clean(inside, path / name, area, pack_part);
        }
    }
}

} // namespace

fs::path link_temporary_path(const fs::path& link) {
    // For example "runtime/java" gives "runtime/.java.link-tmp", the form is_link_temporary
    // accepts.
    return link.parent_path() / ("." + link.filename().native() + std::string(link_suffix));
}

void remove_stale_temporary_files(const fs::path& game_dir) {
    // A missing or unreadable game folder means nothing is cleaned and nothing is reported.
    const Folder game(::opendir(game_dir.c_str()));
    if (!game) {
        return;
    }
    // Computed once, as a bare file name, for comparison in every resource_pack area.
    const std::string pack_part = resource_pack_part_path(game_dir).filename().native();
    for (const Area& area : areas) {
        if (const Folder folder = open_area(game, area.folder)) {
            clean(folder, game_dir / area.folder, area, pack_part);
        }
    }
}

} // namespace qv::game
