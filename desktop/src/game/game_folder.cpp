/*
 * Finds the game folder from the saved settings and, when asked, its instance/logs subfolder if
 * that exists. It makes sure the folder exists, then opens it with the system's default handler.
 * On success the result is null.
 */
#include "game/game_folder.hpp"

#include "core/files.hpp"
#include "core/openers.hpp"
#include "core/settings.hpp"
#include "core/shell.hpp"

#include <filesystem>

namespace qv::game {

namespace {

constexpr std::string_view folder_open_failed = "Impossible d'ouvrir le dossier du jeu.";

} // namespace

Result<json> open_game_folder(Shell& app, bool logs) {
    auto folder = game_dir(app, load_settings(app));
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    std::filesystem::path target = logs ? *folder / "instance" / "logs" : *folder;
    std::error_code error;
    // An error from exists counts as absent, so the game folder itself is opened.
    if (!std::filesystem::exists(target, error)) {
        target = *folder;
    }
    if (const std::error_code created = create_dirs(target)) {
        return tl::unexpected(fail_with_log(std::string(folder_open_failed), created.message()));
    }
    if (auto opened = app.open_with_default(file_uri(target)); !opened) {
        return tl::unexpected(fail_with_log(std::string(folder_open_failed), opened.error().text));
    }
    return nullptr;
}

} // namespace qv::game
