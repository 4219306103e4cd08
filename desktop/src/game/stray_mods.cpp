/*
 * Deletes the ".jar" files under a mods folder tree that are not in the kept list, walking
 * subfolders depth first and stopping at the first failure. Only names lying directly in the root
 * folder can be kept, so a kept name found in a subfolder is still deleted. Each removal is
 * written to the console before the unlink.
 */
#include "game/stray_mods.hpp"

#include "core/console_line.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

std::string failure(const fs::path& path, const std::error_code& error) {
    // The path is decoded lossily, so a name that is not UTF-8 still gives readable text.
    return decode_utf8_lossy(path.native()) + " : " + error.message();
}

bool is_jar_name(std::string_view name) {
    const auto dot = name.rfind('.');
    // A name made of a dot and its extension alone (".jar") has no extension.
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            // Lowercases ASCII letters only, so "Mod.JAR" matches while other bytes are compared
            // as they are.
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension == "jar";
}

bool is_kept(const fs::path& root, const fs::path& folder, const std::string& name,
             std::span<const std::string> kept_names) {
    // A name that is not valid UTF-8 never counts as kept.
    return folder == root && is_valid_utf8(name) &&
           std::ranges::find(kept_names, name) != kept_names.end();
}

} // namespace

tl::expected<void, std::string> remove_stray_mods(const fs::path& root, const fs::path& folder,
                                                  std::span<const std::string> kept_names) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        // A folder that cannot be listed, a missing one included, counts as nothing to remove.
        return {};
    }
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return tl::unexpected(failure(folder, error));
        }
        const fs::path& path = entries->path();
        // symlink_status describes a link itself, so a link to a folder is not walked into, and
        // unlink later removes the link, not its target.
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            return tl::unexpected(failure(path, error));
        }
        if (fs::is_directory(status)) {
            // A failure deep in the tree ends the whole walk; files removed before it stay
            // removed.
            if (auto walked = remove_stray_mods(root, path, kept_names); !walked) {
                return walked;
            }
            continue;
        }
        const std::string name = path.filename().native();
        if (!is_jar_name(name) || is_kept(root, folder, name, kept_names)) {
            continue;
        }
        write_console_line("[jeu] mod retiré (absent du modpack) : ",
                           decode_utf8_lossy(path.native()));
        if (::unlink(path.c_str()) != 0) {
            return tl::unexpected(failure(path, std::error_code(errno, std::generic_category())));
        }
    }
    // A failed increment can end the loop, so its error is checked once more after it.
    if (error) {
        return tl::unexpected(failure(folder, error));
    }
    return {};
}

} // namespace qv::game
