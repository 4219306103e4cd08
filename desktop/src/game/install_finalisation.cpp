/*
 * Runs the last install stage after the downloads. It finds the Java executable, which is either
 * the player's path or the bundled runtime once its folders and links are made. It then removes
 * mod files the modpack does not list, writes the modpack's config files, syncs the resource pack,
 * records the installed revision and makes the launch folders. Progress goes from 90 to 96 percent
 * along the way. A failing step returns its CommandError and the later steps are skipped; on
 * success the Java path is the result.
 */
#include "game/install_finalisation.hpp"

#include "core/fatal.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "game/game_layout.hpp"
#include "game/installed.hpp"
#include "game/resource_pack.hpp"
#include "game/stray_mods.hpp"
#include "game/temporary_files.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view java_failed = "Java n'a pas pu être installé correctement.";
constexpr std::string_view mods_failed = "Impossible de préparer les mods.";
constexpr std::string_view config_failed = "Impossible d'écrire la configuration des mods.";
constexpr std::string_view game_dir_failed = "Écriture impossible dans le dossier du jeu.";

// Tried in this order under the runtime folder.
constexpr std::array<std::string_view, 4> java_candidates = {
    "jre.bundle/Contents/Home/bin/java", "bin/javaw.exe", "bin/java.exe", "bin/java"};

// The path is decoded lossily, so any path can be put in the log text.
std::string file_failure(const fs::path& path, const std::error_code& error) {
    return decode_utf8_lossy(path.native()) + " : " + error.message();
}

CommandError fail_on_file(std::string_view message, const fs::path& path,
                          const std::error_code& error) {
    return fail_with_log(std::string(message), file_failure(path, error));
}

// Resolved from the link's folder, without following links, the target must name a place
// strictly inside the runtime folder.
bool stays_inside(const fs::path& runtime_dir, const fs::path& link, std::string_view target) {
    // Empty, absolute and NUL-bearing targets are refused before any path work.
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) {
        return false;
    }
    // Example: link runtime/bin/java with target "../lib/java" resolves to runtime/lib/java,
    // relative "lib/java", and is accepted. Target "../../x" gives "../x" and is refused, and ".."
    // gives "." and is refused.
    const fs::path resolved = (link.parent_path() / target).lexically_normal();
    const fs::path relative = resolved.lexically_relative(runtime_dir.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Replaces whatever non-folder stands at `link` by the link, in one rename.
std::error_code place_link(const fs::path& link, const std::string& target) {
    std::error_code error;
    // A link that already names this exact target is kept as it is.
    if (fs::is_symlink(fs::symlink_status(link, error)) &&
        fs::read_symlink(link, error).native() == target) {
        return {};
    }
    if (auto created = create_dirs(link.parent_path())) {
        return created;
    }
    // The link is made under a temporary name and renamed over the destination, so the destination
    // is not removed first.
    const fs::path tmp = link_temporary_path(link);
    // A leftover temporary is removed first, because symlink fails on an existing path. ENOENT
    // means there was none.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        return {errno, std::generic_category()};
    }
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    if (::rename(tmp.c_str(), link.c_str()) != 0) {
        // errno is captured before the cleanup unlink, which can overwrite it.
        const std::error_code renamed{errno, std::generic_category()};
        ::unlink(tmp.c_str());
        return renamed;
    }
    return {};
}

// The runtime's folders and links, which the downloads do not make.
Result<void> complete_runtime(const RuntimeSelection& runtime) {
    // Two passes: folders first, then links. Other entry types are left to the downloads.
    for (const auto& [path, file] : runtime.files) {
        if (file.type != "directory") {
            continue;
        }
        auto folder = join_game_relative_path(runtime.runtime_dir, path);
        if (!folder) {
            return tl::unexpected(std::move(folder.error()));
        }
        // A folder that cannot be made shows as a missing executable below.
        (void)create_dirs(*folder);
    }
    for (const auto& [path, file] : runtime.files) {
        if (file.type != "link") {
            continue;
        }
        auto link = join_game_relative_path(runtime.runtime_dir, path);
        if (!link) {
            return tl::unexpected(std::move(link.error()));
        }
        // A link entry without a target reads as empty, and stays_inside refuses it.
        const std::string target = file.target.value_or("");
        if (!stays_inside(runtime.runtime_dir, *link, target)) {
            return tl::unexpected(fail_with_log("Un fichier du jeu a un chemin invalide.",
                                                "chemin refusé : " + path + " -> " + target));
        }
        if (auto error = place_link(*link, target)) {
            return tl::unexpected(fail_on_file(java_failed, *link, error));
        }
    }
    return {};
}

Result<fs::path> java_executable(const FinalisationInputs& inputs) {
    // A set Java path skips the runtime, including its links.
    if (inputs.settings.java_path) {
        // The player's choice, as given: a wrong path shows when the launch starts it.
        return fs::path(*inputs.settings.java_path);
    }
    // Precondition: the caller gives a Java path or a runtime; with neither, the program stops.
    if (inputs.runtime == nullptr) {
        fatal("finalise_install: neither a Java path nor a runtime");
    }
    if (auto completed = complete_runtime(*inputs.runtime); !completed) {
        return tl::unexpected(std::move(completed.error()));
    }
    const fs::path& folder = inputs.runtime->runtime_dir;
    for (const std::string_view candidate : java_candidates) {
        fs::path executable = folder / candidate;
        std::error_code ignored;
        // An error from the check counts as not found, and the next candidate is tried.
        if (fs::is_regular_file(executable, ignored)) {
            return executable;
        }
    }
    return tl::unexpected(
        fail_with_log(std::string(java_failed),
                      "exécutable Java introuvable dans " + decode_utf8_lossy(folder.native())));
}

Result<void> remove_mods_not_in(const fs::path& game_dir, const Modpack& modpack) {
    std::vector<std::string> kept;
    kept.reserve(modpack.mods.size());
    for (const ModFile& mod : modpack.mods) {
        kept.push_back(mod.file);
    }
    const fs::path mods = mods_dir(game_dir);
    if (auto removed = remove_stray_mods(mods, mods, kept); !removed) {
        return tl::unexpected(fail_with_log(std::string(mods_failed), removed.error()));
    }
    return {};
}

// A file the player may have changed is rewritten only when the modpack forces it and its text
// differs.
bool needs_writing(const fs::path& destination, const ConfigFile& config) {
    std::error_code error;
    const bool exists = fs::exists(destination, error);
    // A missing file, or one whose existence cannot be checked, is always written.
    if (error || !exists) {
        return true;
    }
    // Without force, an existing file is left as the player may have edited it.
    if (!config.force) {
        return false;
    }
    const auto text = read_file(destination);
    // An unreadable file counts as different and is rewritten.
    return !text || *text != config.content;
}

Result<void> write_configs(const fs::path& game_dir, const Modpack& modpack) {
    const fs::path base = instance_dir(game_dir) / "config";
    for (const ConfigFile& config : modpack.configs) {
        // A path that join_game_relative_path refuses ends the whole step with its error.
        auto destination = join_game_relative_path(base, config.path);
        if (!destination) {
            return tl::unexpected(std::move(destination.error()));
        }
        if (!needs_writing(*destination, config)) {
            continue;
        }
        const fs::path folder = destination->parent_path();
        // The parent folder is made first, since the write goes into it.
        if (auto error = create_dirs(folder)) {
            return tl::unexpected(fail_on_file(config_failed, folder, error));
        }
        if (auto error = write_file_atomic(*destination, config.content)) {
            return tl::unexpected(fail_on_file(config_failed, *destination, error));
        }
    }
    return {};
}

Result<void> record_install(const fs::path& game_dir, const Modpack& modpack) {
    // Only the revision, version and game version are recorded.
    const Installed installed{.revision = modpack.revision,
                              .version = modpack.version,
                              .minecraft_version = modpack.minecraft_version};
    if (auto error = write_installed(game_dir, installed)) {
        return tl::unexpected(fail_on_file(game_dir_failed, installed_path(game_dir), error));
    }
    return {};
}

Result<void> create_launch_folders(const fs::path& game_dir, std::string_view version_id) {
    const fs::path natives = natives_dir(game_dir, version_id);
    // Four natives subfolders plus the instance folder are made; the first failure stops the step.
    for (const fs::path& folder : {natives / "java", natives / "jna", natives / "lwjgl",
                                   natives / "netty", instance_dir(game_dir)}) {
        if (auto error = create_dirs(folder)) {
            return tl::unexpected(fail_on_file(game_dir_failed, folder, error));
        }
    }
    return {};
}

} // namespace

Result<fs::path> finalise_install(const FinalisationInputs& inputs) {
    inputs.progress.set_progress_label("Finalisation");
    inputs.progress.set_progress_percent(90);
    auto java = java_executable(inputs);
    if (!java) {
        return java;
    }
    inputs.progress.set_progress_percent(93);
    if (auto removed = remove_mods_not_in(inputs.game_dir, inputs.modpack); !removed) {
        return tl::unexpected(std::move(removed.error()));
    }
    inputs.progress.set_progress_percent(96);
    if (auto written = write_configs(inputs.game_dir, inputs.modpack); !written) {
        return tl::unexpected(std::move(written.error()));
    }
    // Nothing from the resource pack sync is checked, so it cannot stop the install here.
    sync_resource_pack(inputs.client, inputs.game_dir, inputs.api_base, inputs.access_token);
    // Recorded only after the mods and configs are in place, so an earlier failure leaves the
    // previous record untouched.
    if (auto recorded = record_install(inputs.game_dir, inputs.modpack); !recorded) {
        return tl::unexpected(std::move(recorded.error()));
    }
    if (auto created = create_launch_folders(inputs.game_dir, inputs.version_id); !created) {
        return tl::unexpected(std::move(created.error()));
    }
    // On success, java holds the path found by java_executable.
    return java;
}

} // namespace qv
