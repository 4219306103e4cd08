/*
 * Helpers over Shell: the main window by its "main" label, and the Fabric mod jar dialog, which is
 * run off the calling thread and awaited.
 */
#include "core/shell.hpp"

#include "core/tasks.hpp"

#include <utility>

namespace qv::inline core {

namespace {

FileDialogRequest mod_jars_dialog() {
    FileDialogRequest request;
    request.filters.push_back({"Mods Fabric (.jar)", {"jar"}});
    request.multiple = true;
    return request;
}

} // namespace

std::shared_ptr<Window> main_window(Shell& app) {
    return app.window("main");
}

Result<std::optional<std::vector<std::filesystem::path>>> ask_for_mod_jars(Shell& app) {
    // pick_files must not run on the main thread, so it is handed to run_blocking and awaited. The
    // result has two layers: run_blocking's own failure, carried as text, and the shell's
    // ShellResult.
    auto dialog = run_blocking([&app] { return app.pick_files(mod_jars_dialog()); });
    constexpr std::string_view dialog_failed = "Impossible d'ouvrir le sélecteur de fichiers.";
    if (!dialog) {
        return tl::unexpected(fail_with_log(std::string(dialog_failed), dialog.error()));
    }
    if (!*dialog) {
        return tl::unexpected(fail_with_log(std::string(dialog_failed), dialog->error().text));
    }
    // Unwraps both layers. A nullopt inside means the user cancelled, and it is passed on as
    // success.
    return **std::move(dialog);
}

} // namespace qv::inline core
