/*
 * Copies game settings into the launcher's instance folder, either one options file or, from the
 * official game folder, its options, mod configuration and shaders. Destination folders are opened
 * beneath the instance and each file is written through a temporary file and renamed, so a failed
 * copy leaves the old file whole. Folder trees are read through descriptors with links refused,
 * down to a fixed depth. The command entry points take a game hold before writing, run the copy
 * through run_blocking, and turn each failure into a logged message.
 */
#include "import/settings_import.hpp"

#include "core/files.hpp"
#include "core/settings.hpp"
#include "core/tasks.hpp"
#include "game/game_guard.hpp"
#include "game/game_layout.hpp"
#include "import/import_sources.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view copy_failed_message = "La copie des réglages a échoué.";
constexpr std::string_view options_label = "Options et touches";
// Fabric writes it for the game it runs; another installation's copy would mislead ours.
constexpr std::string_view never_copied = "fabric_loader_dependencies.json";
// Deeper folders are passed over: a hostile tree cannot exhaust the stack or the descriptors.
constexpr int max_folder_depth = 64;

// The player sees only the fixed message; the system error goes to the log.
CommandError copy_failed(const std::error_code& error) {
    return fail_with_log(std::string(copy_failed_message), "import : " + error.message());
}

// Copies a regular file opened by open_regular_file (or gives its opening's error) to `name` in
// `folder` through a temporary file renamed into place, so a failed copy leaves the old file whole.
[[nodiscard]] std::error_code
copy_open_file(const qv::Expected<RegularFile, std::error_code>& source,
               const FileDescriptor& folder, std::string_view name) {
    // An opening failure is passed through as it is, before any target file is created.
    if (!source) {
        return source.error();
    }
    return fill_file_atomic_in(folder, name, [&source](int target) {
        return copy_file_data(source->descriptor.get(), target, source->size);
    });
}

// A file of the installation the player chose, a link included; anything but a regular file (a
// FIFO standing where a file was expected, say) is refused without waiting.
[[nodiscard]] std::error_code copy_file_to(const fs::path& file, const FileDescriptor& folder,
                                           std::string_view name) {
    return copy_open_file(open_regular_file(file, LinkRule::follow), folder, name);
}

// A destination folder beneath the instance, created the first time a file goes into it.
class LazyFolder {
  public:
    // root_ is kept by reference, so the path passed in must outlive this object; copy_folder's
    // own parameter does.
    LazyFolder(const fs::path& root, fs::path folder) : root_(root), folder_(std::move(folder)) {}

    qv::Expected<const FileDescriptor*, std::error_code> get() {
        // The folder is opened once and reused for every file copied into it; a source folder with
        // no regular files never creates its destination.
        if (!opened_.is_open()) {
            auto folder = open_folder_beneath(root_, folder_);
            if (!folder) {
                return tl::unexpected(folder.error());
            }
            opened_ = *std::move(folder);
        }
        return &opened_;
    }

  private:
    const fs::path& root_;
    fs::path folder_;
    FileDescriptor opened_;
};

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A listing of an open folder, with a descriptor of its own.
qv::Expected<std::unique_ptr<DIR, CloseDir>, std::error_code>
list_folder(const FileDescriptor& folder) {
    // fdopendir takes the descriptor it gets and closedir closes it, so a duplicate is handed over
    // and the caller's descriptor stays open.
    const int copy = ::dup(folder.get());
    if (copy < 0) {
        return tl::unexpected(last_system_error());
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        const std::error_code error = last_system_error();
        ::close(copy);
        return tl::unexpected(error);
    }
    return std::unique_ptr<DIR, CloseDir>(listing);
}

qv::Expected<std::size_t, std::error_code> copy_folder(const FileDescriptor& source,
                                                       const fs::path& root,
                                                       const fs::path& destination, bool overwrite,
                                                       int depth) {
    const auto listing = list_folder(source);
    if (!listing) {
        return tl::unexpected(listing.error());
    }
    const int source_fd = source.get();
    LazyFolder target(root, destination);
    std::size_t count = 0;
    while (true) {
        // readdir returns null both at the end and on error; clearing errno first is the only way
        // to tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(listing->get());
        if (entry == nullptr) {
            if (errno != 0) {
                return tl::unexpected(last_system_error());
            }
            return count;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == never_copied) {
            continue;
        }
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW reports a link as a link, so the checks below skip it instead of
        // following it.
        if (::fstatat(source_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return tl::unexpected(last_system_error());
        }
        if (S_ISDIR(status.st_mode)) {
            // Folders beyond the limit are skipped silently, and their files are not counted.
            if (depth >= max_folder_depth) {
                continue;
            }
            // O_NOFOLLOW refuses a link put in place of the folder between the stat above and this
            // open.
            const FileDescriptor child(::openat(source_fd, entry->d_name,
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.is_open()) {
                return tl::unexpected(last_system_error());
            }
            // The child adds one name to the destination and one level of depth; its count adds to
            // this one, so the result counts the files of the whole subtree.
            auto copied = copy_folder(child, root, destination / name, overwrite, depth + 1);
            if (!copied) {
                return copied;
            }
            count += *copied;
            continue;
        }
        // Links of every kind, sockets, FIFOs and devices are passed over.
        if (!S_ISREG(status.st_mode)) {
            continue;
        }
        auto folder = target.get();
        if (!folder) {
            return tl::unexpected(folder.error());
        }
        struct stat existing {};
        // Without overwrite, an existing entry of any kind, a folder or link included, keeps this
        // file from being copied.
        if (!overwrite &&
            ::fstatat((*folder)->get(), entry->d_name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            continue;
        }
        if (auto error = copy_open_file(
                open_regular_file_in(source, entry->d_name, LinkRule::refuse), **folder, name)) {
            return tl::unexpected(error);
        }
        ++count;
    }
}

void add_count_label(ImportedLabels& labels, std::string_view label, std::size_t count) {
    // A zero count adds no label, so only what was actually copied is reported, for example
    // "Shaders (3)".
    if (count > 0) {
        labels.push_back(std::string(label) + " (" + std::to_string(count) + ")");
    }
}

json to_json(const ImportedLabels& labels) {
    json list = json::array();
    for (const std::string& label : labels) {
        list.push_back(label);
    }
    return list;
}

Result<fs::path> settings_game_dir(Shell& app) {
    // Settings are loaded afresh on each call, so the current game folder choice is used.
    return game_dir(app, load_settings(app));
}

} // namespace

qv::Expected<std::size_t, std::error_code> copy_dir_recursive(const fs::path& source,
                                                              const fs::path& destination_root,
                                                              const fs::path& destination,
                                                              bool overwrite) {
    // The source folder itself may be a link (the user's own choice); links inside it are not
    // followed.
    const FileDescriptor folder(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Read right after the failed open; a source missing or not a folder counts as zero files
    // copied, so an installation without config or shaderpacks is not an error.
    if (!folder.is_open()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return 0;
        }
        return tl::unexpected(last_system_error());
    }
    return copy_folder(folder, destination_root, destination, overwrite, 0);
}

Result<ImportedLabels> copy_options_file(const fs::path& file, const fs::path& instance) {
    // The instance folder is opened beneath itself, so the single file lands directly in it.
    auto folder = open_folder_beneath(instance, instance);
    if (!folder) {
        return tl::unexpected(copy_failed(folder.error()));
    }
    if (auto error = copy_file_to(file, *folder, "options.txt")) {
        return tl::unexpected(copy_failed(error));
    }
    // One label only, since only the options file is copied.
    return ImportedLabels{std::string(options_label)};
}

Result<ImportedLabels> import_from_source_blocking(const fs::path& source, const fs::path& game_dir,
                                                   bool full) {
    const fs::path instance = instance_dir(game_dir);
    // For any source other than the official folder, the path is already the chosen options file.
    if (!full) {
        return copy_options_file(source, instance);
    }
    auto folder = open_folder_beneath(instance, instance);
    if (!folder) {
        return tl::unexpected(copy_failed(folder.error()));
    }
    ImportedLabels labels;
    std::error_code ignored;
    // A missing options file is not an error here; only the copy of one that exists can fail.
    if (fs::is_regular_file(source / "options.txt", ignored)) {
        if (auto error = copy_file_to(source / "options.txt", *folder, "options.txt")) {
            return tl::unexpected(copy_failed(error));
        }
        labels.emplace_back(options_label);
    }
    // Mod configuration overwrites what the instance has, while shaders already present are kept;
    // any failure stops the import and leaves the files copied before it in place.
    auto config = copy_dir_recursive(source / "config", instance, instance / "config", true);
    if (!config) {
        return tl::unexpected(copy_failed(config.error()));
    }
    add_count_label(labels, "Configuration des mods", *config);
    auto shaders =
        copy_dir_recursive(source / "shaderpacks", instance, instance / "shaderpacks", false);
    if (!shaders) {
        return tl::unexpected(copy_failed(shaders.error()));
    }
    add_count_label(labels, "Shaders", *shaders);
    return labels;
}

FileDialogRequest options_file_dialog() {
    FileDialogRequest request;
    // The filter is passed to the dialog as its only filter entry.
    request.filters.push_back({"Options Minecraft (.txt)", {"txt"}});
    return request;
}

ShellResult<std::optional<fs::path>> pick_options_file_dialog(Shell& app) {
    auto picked = app.pick_files(options_file_dialog());
    if (!picked) {
        return tl::unexpected(std::move(picked).error());
    }
    // A cancelled dialog and an empty selection both mean nothing was picked; otherwise only the
    // first file is used.
    if (!*picked || (*picked)->empty()) {
        return std::nullopt;
    }
    return (*picked)->front();
}

Result<json> import_from_source(Shell& app, const AuthConfig& config, SessionState& session,
                                GameRuntime& runtime, std::string_view id) {
    // The hold is taken before anything else and kept until the function returns, covering the
    // whole copy.
    auto hold = GameHold::for_import(runtime);
    if (!hold) {
        return tl::unexpected(std::move(hold).error());
    }
    // Sources are detected again and matched by id, so the path copied from always comes from this
    // scan.
    const std::vector<ImportSource> sources = detect_sources(app, config, session);
    const auto source = std::ranges::find(sources, id, &ImportSource::id);
    if (source == sources.end()) {
        return tl::unexpected(fail_with_log("Ces réglages sont introuvables.",
                                            "source " + std::string(id) + " absente"));
    }
    auto game = settings_game_dir(app);
    if (!game) {
        return tl::unexpected(std::move(game).error());
    }
    auto imported = run_blocking([&source, &game] {
        return import_from_source_blocking(source->path, *game, source->full);
    });
    // The outer failure is run_blocking's own, carrying log text; the inner one is already a
    // command error from the copy.
    if (!imported) {
        return tl::unexpected(fail_with_log(std::string(copy_failed_message), imported.error()));
    }
    if (!*imported) {
        return tl::unexpected(std::move(*imported).error());
    }
    // A full import can copy nothing at all, for instance an official folder with no options,
    // config or shaders, and that is reported as a failure.
    if ((*imported)->empty()) {
        return tl::unexpected(fail_with_log(
            "Rien à importer : ni options, ni configuration de mods, ni shaders.", "import vide"));
    }
    return to_json(**imported);
}

Result<json> import_options_file(Shell& app, GameRuntime& runtime) {
    // Refused before the dialog opens, so a running game never gets a file picker.
    if (auto refused = refuse_import_while_playing(runtime); !refused) {
        return tl::unexpected(std::move(refused).error());
    }
    auto game = settings_game_dir(app);
    if (!game) {
        return tl::unexpected(std::move(game).error());
    }
    auto dialog = run_blocking([&app] { return pick_options_file_dialog(app); });
    constexpr std::string_view dialog_failed = "Impossible d'ouvrir le sélecteur de fichiers.";
    if (!dialog) {
        return tl::unexpected(fail_with_log(std::string(dialog_failed), dialog.error()));
    }
    if (!*dialog) {
        return tl::unexpected(fail_with_log(std::string(dialog_failed), dialog->error().text));
    }
    // The outer layers are run_blocking and the shell call; an empty innermost value means the
    // player cancelled, which returns null instead of an error.
    if (!**dialog) {
        return json(nullptr);
    }
    // The game may have started while the dialog was open.
    auto hold = GameHold::for_import(runtime);
    if (!hold) {
        return tl::unexpected(std::move(hold).error());
    }
    auto copied = run_blocking(
        [&dialog, &game] { return copy_options_file(***dialog, instance_dir(*game)); });
    if (!copied) {
        return tl::unexpected(fail_with_log(std::string(copy_failed_message), copied.error()));
    }
    if (!*copied) {
        return tl::unexpected(std::move(*copied).error());
    }
    return to_json(**copied);
}

} // namespace qv::game
