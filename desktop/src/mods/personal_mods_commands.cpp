/*
 * Exposes the staff's personal-mods commands as JSON results. Every command starts with
 * staff_mods_folder, which refuses a player without the staff rank and turns the game folder into
 * the personal mods folder; its error is passed through unchanged. Commands that change the folder
 * then call scan_personal_mods, so the answer is the listing as it stands after the change, with
 * each mod's problems against the current modpack. The Modrinth commands also need the modpack's
 * Minecraft version first. File and network failures go through fail_with_log, so the player sees
 * a short text while the log gets the cause.
 */
#include "mods/personal_mods_commands.hpp"

#include "core/files.hpp"
#include "core/http.hpp"
#include "core/openers.hpp"
#include "core/settings.hpp"
#include "mods/personal_mod_update.hpp"
#include "mods/personal_mod_update_check.hpp"
#include "mods/personal_mods.hpp"
#include "mods/personal_mods_changes.hpp"
#include "mods/personal_mods_listing.hpp"

#include <filesystem>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

// The player sees only the shared personal_mods_change_failed text. The log cause names the file
// and the system's message, for example "mods personnels : x.jar : " followed by the error text.
CommandError change_failed(std::string_view file, const std::error_code& error) {
    std::string cause = "mods personnels : ";
    cause.append(file).append(" : ").append(error.message());
    return fail_with_log(std::string(personal_mods_change_failed), cause);
}

// The staff check comes first, so a player without the rank gets the refusal before any path is
// built or touched.
Result<fs::path> staff_mods_folder(Shell& app) {
    auto game = require_staff_for_personal_mods(app);
    if (!game) {
        return tl::unexpected(std::move(game).error());
    }
    return personal_mods_dir(*game);
}

// Adding goes through add_personal_mods_from_paths. Its error is passed through, and its change
// record is turned into the JSON answer.
Result<json> add_from(Shell& app, const fs::path& folder, const std::vector<fs::path>& paths,
                      const AuthConfig& config, SessionState& session) {
    auto change = add_personal_mods_from_paths(app, folder, paths, config, session);
    if (!change) {
        return tl::unexpected(std::move(change).error());
    }
    return to_json(*change);
}

} // namespace

Result<json> list_personal_mods(Shell& app, const AuthConfig& config, SessionState& session) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    return to_json(scan_personal_mods(app, *folder, config, session));
}

Result<json> add_personal_mods(Shell& app, const AuthConfig& config, SessionState& session,
                               const std::vector<std::string>& paths) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // The command's strings become filesystem paths exactly as given, and add_from does the rest.
    const std::vector<fs::path> files(paths.begin(), paths.end());
    return add_from(app, *folder, files, config, session);
}

Result<json> pick_personal_mods(Shell& app, const AuthConfig& config, SessionState& session) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // picked is a Result holding an optional list. An error means the dialog itself failed, and an
    // empty optional means the player cancelled.
    auto picked = ask_for_mod_jars(app);
    if (!picked) {
        return tl::unexpected(std::move(picked).error());
    }
    if (!*picked) {
        // Cancelling is not an error: the caller gets JSON null and nothing is added.
        return json(nullptr);
    }
    return add_from(app, *folder, **picked, config, session);
}

Result<json> set_personal_mod_enabled(Shell& app, const AuthConfig& config, SessionState& session,
                                      std::string_view file, bool enabled) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // A name that is_valid_mod_file_name rejects is skipped without an error, and the call still
    // answers with the listing.
    if (is_valid_mod_file_name(file)) {
        if (const std::error_code error = set_mod_file_enabled(*folder, file, enabled)) {
            return tl::unexpected(change_failed(file, error));
        }
    }
    return to_json(scan_personal_mods(app, *folder, config, session));
}

Result<json> remove_personal_mod(Shell& app, const AuthConfig& config, SessionState& session,
                                 std::string_view file) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // As with enabling, a rejected name removes nothing, yet the command still succeeds with the
    // current listing.
    if (is_valid_mod_file_name(file)) {
        if (const std::error_code error = remove_mod_files(*folder, file)) {
            return tl::unexpected(change_failed(file, error));
        }
    }
    return to_json(scan_personal_mods(app, *folder, config, session));
}

Result<json> open_personal_mods_folder(Shell& app) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // The folder may not exist yet, so it is created first; that way the system opener has
    // something to show.
    if (const std::error_code error = create_dirs(*folder)) {
        return tl::unexpected(
            fail_with_log(std::string(personal_mods_change_failed), error.message()));
    }
    if (auto opened = app.open_with_default(file_uri(*folder)); !opened) {
        return tl::unexpected(
            fail_with_log("Impossible d'ouvrir le dossier.", opened.error().text));
    }
    return nullptr;
}

Result<json> check_personal_mod_updates(Shell& app, const AuthConfig& config,
                                        SessionState& session) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // Modrinth releases are matched against the modpack's Minecraft version. Without a loaded
    // modpack, the check fails before any request is made.
    auto minecraft = modpack_minecraft_version(app, config, session);
    if (!minecraft) {
        return tl::unexpected(std::move(minecraft).error());
    }
    auto statuses = check_mod_updates(build_http_client(), *folder, *minecraft);
    if (!statuses) {
        return tl::unexpected(
            fail_with_log("Impossible de vérifier les mises à jour (Modrinth).", statuses.error()));
    }
    return *std::move(statuses);
}

Result<json> update_personal_mods(Shell& app, const AuthConfig& config, SessionState& session,
                                  const std::vector<std::string>& files) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    auto minecraft = modpack_minecraft_version(app, config, session);
    if (!minecraft) {
        return tl::unexpected(std::move(minecraft).error());
    }
    // update_mod_files returns its results rather than a Result, so this command only fails on the
    // staff or version checks. The folder is rescanned afterwards so the listing shows the
    // replaced jars next to the results.
    const ModUpdateResults results =
        update_mod_files(build_http_client(), *folder, files, *minecraft);
    return to_json(scan_personal_mods(app, *folder, config, session), results);
}

Result<json> disable_personal_mods_after_crash(Shell& app, const std::vector<std::string>& files) {
    auto folder = staff_mods_folder(app);
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    // With no suspect named, no file is touched. Instead, personal mods are switched off as a
    // whole: the settings are loaded, changed and written back.
    if (files.empty()) {
        Settings settings = load_settings(app);
        settings.personal_mods_enabled = false;
        if (auto written = write_settings(app, settings); !written) {
            return tl::unexpected(std::move(written).error());
        }
        return nullptr;
    }
    // Files are switched off one at a time, and invalid names are skipped. The first failure stops
    // the loop, and files handled before it stay disabled.
    for (const std::string& file : files) {
        if (!is_valid_mod_file_name(file)) {
            continue;
        }
        if (const std::error_code error = set_mod_file_enabled(*folder, file, false)) {
            return tl::unexpected(change_failed(file, error));
        }
    }
    return nullptr;
}

} // namespace qv::game
