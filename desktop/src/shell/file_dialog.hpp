#pragma once

#include "core/shell.hpp"

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <optional>
#include <vector>

namespace qv::shell {

using PickedFiles = std::optional<std::vector<std::filesystem::path>>;

// Shows a native file-open dialog on the main thread, over the window that `parent` gives there,
// and waits for the answer; call it from a worker. Nothing when the user cancels.
ShellResult<PickedFiles> run_file_dialog(std::function<GtkWindow*()> parent,
                                         const FileDialogRequest& request);

// Test builds: the next answer of the scripted dialog, taken from the head of the JSON array in
// `answers` (null for a cancel, else an array of paths) and removed from it. A missing file or an
// empty array answers as a cancel.
ShellResult<PickedFiles> take_scripted_answer(const std::filesystem::path& answers);

} // namespace qv::shell
