#pragma once

#include "core/command_error.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "core/shell.hpp"
#include "game/game_state.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::game {

// What an import took, each label present only when something of its kind was copied:
// "Options et touches", "Configuration des mods ({n})", "Shaders ({n})".
using ImportedLabels = std::vector<std::string>;

// Copies the files of `source` into `destination`, a folder beneath `destination_root`, folder by
// folder: "fabric_loader_dependencies.json" is never copied, links are passed over, and without
// `overwrite` a file already at the destination is kept. Every file is written beside its target
// and renamed into place; a link standing where a destination folder belongs is replaced, so
// nothing lands outside `destination_root`. A source folder with nothing to copy creates nothing.
// Gives the number of files copied, or the first error. A missing source copies nothing.
qv::Expected<std::size_t, std::error_code>
copy_dir_recursive(const std::filesystem::path& source,
                   const std::filesystem::path& destination_root,
                   const std::filesystem::path& destination, bool overwrite);

// Copies an options file (any name; a link is followed) to "options.txt" of the instance folder.
Result<ImportedLabels> copy_options_file(const std::filesystem::path& file,
                                         const std::filesystem::path& instance);

// Imports into the game folder's instance: from the official game folder (`full`) its options,
// "config" and "shaderpacks" (existing shaders kept), else only the options file at `source`.
// Blocks.
Result<ImportedLabels> import_from_source_blocking(const std::filesystem::path& source,
                                                   const std::filesystem::path& game_dir,
                                                   bool full);

// The open dialog for one options file: one filter "Options Minecraft (.txt)".
FileDialogRequest options_file_dialog();

// Shows that dialog and waits for it: the chosen file, or nothing when cancelled. Blocks.
ShellResult<std::optional<std::filesystem::path>> pick_options_file_dialog(Shell& app);

// Commands. Both answer with the labels of what was taken; the picked-file import answers null
// when the dialog was cancelled. Both are refused while a game operation runs.
Result<json> import_from_source(Shell& app, const AuthConfig& config, SessionState& session,
                                GameRuntime& runtime, std::string_view id);
Result<json> import_options_file(Shell& app, GameRuntime& runtime);

} // namespace qv::game
