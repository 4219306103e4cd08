/*
 * Runs the last stage of an install, once the planned downloads are on disk. finalise_install
 * calls the helpers in a fixed order: settle the Java executable, prune mods, write configs, sync
 * the resource pack, record the install and create the launch folders. Each step stops the
 * sequence at its first failure. For a downloaded runtime, the Java executable is found only after
 * complete_runtime has made the runtime's folders and links. The link placement works through
 * folder handles opened beneath the game folder and makes each link under a temporary name before
 * renaming it into place.
 */
#include "install/install_finalisation.hpp"

#include "core/fatal.hpp"
#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "game/game_layout.hpp"
#include "install/installed.hpp"
#include "install/resource_pack.hpp"
#include "install/runtime_links.hpp"
#include "install/stray_mods.hpp"
#include "install/temporary_files.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

// Shown to the player; the detailed cause goes only to the log.
constexpr std::string_view java_failed = "Java n'a pas pu être installé correctement.";
constexpr std::string_view mods_failed = "Impossible de préparer les mods.";
constexpr std::string_view config_failed = "Impossible d'écrire la configuration des mods.";

// Tried in this order under the runtime folder.
constexpr std::array<std::string_view, 4> java_candidates = {
    "jre.bundle/Contents/Home/bin/java", "bin/javaw.exe", "bin/java.exe", "bin/java"};

// Keeps the player's message and logs the file and the system error as the cause.
CommandError fail_on_file(std::string_view message, const fs::path& path,
                          const std::error_code& error) {
    return fail_with_log(std::string(message), file_failure_text(path, error));
}

// Replaces whatever non-folder stands at `link` by the link, in one rename. The link's folder is
// reached without following links.
[[nodiscard]] std::error_code place_link(const fs::path& game_dir, const fs::path& link,
                                         const std::string& target) {
    auto folder = open_folder_beneath(game_dir, link.parent_path());
    if (!folder) {
        return folder.error();
    }
    const std::string name = link.filename().native();
    std::array<char, 4096> current{};
    // If the name already holds a link to the same target, nothing is touched, so a repeated
    // install rewrites no links. A missing entry, or one that is not a link, makes readlinkat fail
    // and goes on to replacement.
    const ssize_t length =
        ::readlinkat(folder->get(), name.c_str(), current.data(), current.size());
    if (length >= 0 &&
        std::string_view(current.data(), static_cast<std::size_t>(length)) == target) {
        return {};
    }
    const std::string tmp = link_temporary_path(link).filename().native();
    // symlinkat refuses an existing name, so a temporary left by an earlier run is removed first.
    // A temporary that is already absent is fine.
    if (::unlinkat(folder->get(), tmp.c_str(), 0) != 0 && errno != ENOENT) {
        return last_system_error();
    }
    if (::symlinkat(target.c_str(), folder->get(), tmp.c_str()) != 0) {
        return last_system_error();
    }
    // The rename swaps the new link in as one step, so the name never points nowhere. If it fails,
    // the temporary is removed and the rename's error is returned.
    if (::renameat(folder->get(), tmp.c_str(), folder->get(), name.c_str()) != 0) {
        const std::error_code renamed = last_system_error();
        ::unlinkat(folder->get(), tmp.c_str(), 0);
        return renamed;
    }
    return {};
}

// Links of the manifest, and links already on disk from earlier installs.
bool is_link_in_tree(const std::set<std::vector<std::string>>& manifest_links,
                     const fs::path& runtime_dir, const std::vector<std::string>& parts) {
    if (manifest_links.contains(parts)) {
        return true;
    }
    fs::path path = runtime_dir;
    for (const std::string& part : parts) {
        path /= part;
    }
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The runtime's folders and links, which the downloads do not make.
Result<void> complete_runtime(const fs::path& game_dir, const RuntimeSelection& runtime) {
    // This first pass makes the folders, so the links placed in the second pass have their parent
    // folders.
    for (const auto& [path, file] : runtime.files) {
        if (file.type != "directory") {
            continue;
        }
        auto folder = join_game_relative_path(runtime.runtime_dir, path);
        if (!folder) {
            return tl::unexpected(std::move(folder.error()));
        }
        // A folder that cannot be made shows as a missing executable below.
        static_cast<void>(create_dirs_beneath(game_dir, *folder));
    }
    const auto links = runtime_link_paths(runtime.files);
    const std::set<std::vector<std::string>> manifest_links(links.begin(), links.end());
    // resolve_runtime_link gets this predicate so that links can be judged against both the
    // manifest's links and links already present.
    const IsRuntimeLink is_link = [&](const std::vector<std::string>& parts) {
        return is_link_in_tree(manifest_links, runtime.runtime_dir, parts);
    };
    for (const auto& [path, file] : runtime.files) {
        if (file.type != "link") {
            continue;
        }
        const auto link = join_game_relative_path(runtime.runtime_dir, path);
        if (!link) {
            return tl::unexpected(link.error());
        }
        // A link entry with no target is checked as an empty target.
        const std::string target = file.target.value_or("");
        // A link is placed only when resolve_runtime_link accepts its path and target; otherwise
        // the whole runtime step fails.
        if (!resolve_runtime_link(*game_relative_parts(path), target, is_link)) {
            return tl::unexpected(fail_with_log("Un fichier du jeu a un chemin invalide.",
                                                "chemin refusé : " + path + " -> " + target));
        }
        if (auto error = place_link(game_dir, *link, target)) {
            return tl::unexpected(fail_on_file(java_failed, *link, error));
        }
    }
    return {};
}

Result<fs::path> java_executable(const FinalisationInputs& inputs) {
    if (inputs.settings.java_path) {
        // The player's choice, as given: a wrong path shows when the launch starts it.
        return fs::path(*inputs.settings.java_path);
    }
    // fetch_game_metadata fetches a runtime whenever the settings give no Java path, so reaching
    // here without either breaks that contract and is fatal.
    if (inputs.runtime == nullptr) {
        fatal("finalise_install: neither a Java path nor a runtime");
    }
    if (auto completed = complete_runtime(inputs.game_dir, *inputs.runtime); !completed) {
        return tl::unexpected(std::move(completed.error()));
    }
    const fs::path& folder = inputs.runtime->runtime_dir;
    // The first candidate that is a regular file wins. A filesystem error on a candidate counts as
    // not found and moves on to the next one.
    for (const std::string_view candidate : java_candidates) {
        fs::path executable = folder / candidate;
        std::error_code ignored;
        if (fs::is_regular_file(executable, ignored)) {
            return executable;
        }
    }
    return tl::unexpected(
        fail_with_log(std::string(java_failed),
                      "exécutable Java introuvable dans " + decode_utf8_lossy(folder.native())));
}

// The modpack's mod file names are the ones kept; remove_stray_mods deals with every other entry
// in the mods folder.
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
// differs. What is not a regular file, or is longer than the text, differs.
bool needs_writing(const fs::path& destination, const ConfigFile& config) {
    // If existence cannot be determined, the file is written, just as when it is absent.
    std::error_code error;
    const bool exists = fs::exists(destination, error);
    if (error || !exists) {
        return true;
    }
    // An existing file that the modpack does not force is left to the player, whatever it
    // contains.
    if (!config.force) {
        return false;
    }
    // The read is capped at the expected text's length, so a longer file fails the read and counts
    // as different.
    const auto text = read_regular_file(destination, config.content.size(), LinkRule::refuse);
    return !text || *text != config.content;
}

// Writes each of the modpack's config files under the instance's config folder and skips the ones
// needs_writing leaves alone. The first path that cannot be joined, or folder or file that cannot
// be written, stops the loop; files written before it stay on disk.
Result<void> write_configs(const fs::path& game_dir, const Modpack& modpack) {
    const fs::path base = instance_dir(game_dir) / "config";
    for (const ConfigFile& config : modpack.configs) {
        auto destination = join_game_relative_path(base, config.path);
        if (!destination) {
            return tl::unexpected(std::move(destination.error()));
        }
        if (!needs_writing(*destination, config)) {
            continue;
        }
        const fs::path folder_path = destination->parent_path();
        const auto folder = open_folder_beneath(game_dir, folder_path);
        if (!folder) {
            return tl::unexpected(fail_on_file(config_failed, folder_path, folder.error()));
        }
        // What stood at the destination is captured before the write, because the write replaces
        // it. It is used only to log that a non-file entry was replaced.
        const std::optional<std::string_view> replaced = non_file_entry_text(*destination);
        if (auto error =
                write_file_atomic_in(*folder, destination->filename().native(), config.content)) {
            return tl::unexpected(fail_on_file(config_failed, *destination, error));
        }
        if (replaced) {
            append_launcher_log(
                "Configuration des mods : " + decode_utf8_lossy(destination->native()) + " était " +
                std::string(*replaced) + ", remplacé par le fichier du modpack.");
        }
    }
    return {};
}

// Records the modpack's revision, version and Minecraft version in installed.json.
Result<void> record_install(const fs::path& game_dir, const Modpack& modpack) {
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
    // The four natives subfolders and the instance folder are created for the launch even when no
    // file was downloaded into them.
    for (const fs::path& folder : {natives / "java", natives / "jna", natives / "lwjgl",
                                   natives / "netty", instance_dir(game_dir)}) {
        if (auto error = create_dirs_beneath(game_dir, folder)) {
            return tl::unexpected(fail_on_file(game_dir_failed, folder, error));
        }
    }
    return {};
}

} // namespace

Result<fs::path> finalise_install(const FinalisationInputs& inputs) {
    inputs.progress.set_progress_label("Finalisation");
    inputs.progress.set_progress_percent(90);
    // Java comes first: completing the runtime can fail, and that must stop the install before
    // mods or configs are touched.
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
    // The resource pack sync comes between the config writes and the install record, and its
    // result is not checked here.
    sync_resource_pack(inputs.client, inputs.game_dir, inputs.api_base, inputs.access_token);
    if (auto recorded = record_install(inputs.game_dir, inputs.modpack); !recorded) {
        return tl::unexpected(std::move(recorded.error()));
    }
    // The launch folders are created after installed.json, so a failure here returns an error with
    // the new record already written.
    if (auto created = create_launch_folders(inputs.game_dir, inputs.version_id); !created) {
        return tl::unexpected(std::move(created.error()));
    }
    return java;
}

} // namespace qv::game
