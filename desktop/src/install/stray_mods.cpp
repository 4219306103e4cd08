/*
 * Walks a mods folder tree and deletes the jars the modpack does not carry. remove_stray_mods
 * enters real subfolders, with links not followed, and keeps files that are not jars as well as
 * jars named in kept_names directly in root. Every other jar is announced on the console and then
 * unlinked. has_jar_extension and is_kept make the decision for each name.
 */
#include "install/stray_mods.hpp"

#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

// Compares case-insensitively after the last dot: "Mod.JAR" counts as a jar, while
// "a.jar.disabled" does not.
bool has_jar_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A name made of a dot and its extension alone (".jar") has no extension.
    return dot != std::string_view::npos && dot != 0 &&
           ascii_equals_ignoring_case(name.substr(dot + 1), "jar");
}

bool is_kept(const fs::path& root, const fs::path& folder, const std::string& name,
             std::span<const std::string> kept_names) {
    // Kept names only count in the top folder, so a listed name found in a subfolder is still
    // removed.
    return folder == root && is_valid_utf8(name) &&
           std::ranges::find(kept_names, name) != kept_names.end();
}

} // namespace

qv::Expected<void, std::string> remove_stray_mods(const fs::path& root, const fs::path& folder,
                                                  std::span<const std::string> kept_names) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that cannot be opened counts as done, not as a failure.
    if (error) {
        return {};
    }
    // An error from increment is seen at the top of the next pass, or after the loop when it ends
    // the walk.
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return tl::unexpected(file_failure_text(folder, error));
        }
        const fs::path& path = entries->path();
        // symlink_status reports a link as a link, so a linked folder is not entered and a linked
        // jar is judged by its own name.
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            return tl::unexpected(file_failure_text(path, error));
        }
        if (fs::is_directory(status)) {
            if (auto walked = remove_stray_mods(root, path, kept_names); !walked) {
                return walked;
            }
            continue;
        }
        const std::string name = path.filename().native();
        if (!has_jar_extension(name) || is_kept(root, folder, name, kept_names)) {
            continue;
        }
        write_console_line("[jeu] mod retiré (absent du modpack) : ",
                           decode_utf8_lossy(path.native()));
        // unlink removes the entry itself; for a link, its target stays in place.
        if (::unlink(path.c_str()) != 0) {
            return tl::unexpected(file_failure_text(path, last_system_error()));
        }
    }
    if (error) {
        return tl::unexpected(file_failure_text(folder, error));
    }
    return {};
}

} // namespace qv::game
