/*
 * Answers two game commands: a status comparing the installed game with the current modpack, and
 * an install that prepares the game without launching it. get_game_status reads the phase first,
 * then needs a current access token and the game folder. A modpack that cannot be loaded yields an
 * "unavailable" status rather than an error. The installed record comes from the installed file,
 * and any failure to read or parse it counts as not installed. install_game holds a GameOperation
 * across prepare_game and logs the outcome.
 */
#include "install/game_commands.hpp"

#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "game/game_guard.hpp"
#include "game/game_state.hpp"
#include "install/installed.hpp"
#include "install/modpack_loading.hpp"

#include <optional>
#include <string_view>

namespace qv::game {

namespace {

json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Carries the same keys as a normal status, with nulls in place of the versions and the load error
// as message.
json unavailable_status(GamePhase phase, std::string_view message) {
    json status = json::object();
    status["install"] = "unavailable";
    write_phase(status, phase);
    status["minecraftVersion"] = nullptr;
    status["revision"] = nullptr;
    status["installedRevision"] = nullptr;
    status["version"] = nullptr;
    status["installedVersion"] = nullptr;
    status["message"] = message;
    return status;
}

std::optional<Installed> read_installed_file(const std::filesystem::path& game_dir) {
    // Links are refused and the size is capped by max_state_file_bytes. A missing, oversized or
    // unparsable file gives nullopt rather than an error.
    auto text = read_regular_file(installed_path(game_dir), max_state_file_bytes, LinkRule::refuse);
    if (!text) {
        return std::nullopt;
    }
    auto installed = read_installed(*text);
    if (!installed) {
        return std::nullopt;
    }
    return *std::move(installed);
}

std::string_view install_state(const std::optional<Installed>& installed, const Modpack& modpack) {
    if (!installed) {
        return "not_installed";
    }
    // Only revisions are compared, and the version text plays no part. Installed revision 7
    // against modpack revision 8 gives "update_available".
    return installed->revision == modpack.revision ? "ready" : "update_available";
}

} // namespace

Result<json> get_game_status(Shell& app, const AuthConfig& config, SessionState& session,
                             GameRuntime& runtime) {
    // Read first so that even an unavailable status reports the current phase.
    const GamePhase phase = read_game_phase(runtime);
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token.error()));
    }
    const Settings settings = load_settings(app);
    auto folder = game_dir(app, settings);
    if (!folder) {
        return tl::unexpected(std::move(folder.error()));
    }
    auto modpack = load_modpack(config.api_base_url, *token, *folder, settings.beta_channel);
    if (!modpack) {
        // A modpack that fails to load still gives a successful answer, carrying its message.
        return unavailable_status(phase, modpack.error().message);
    }
    const std::optional<Installed> installed = read_installed_file(*folder);
    json status = json::object();
    status["install"] = install_state(installed, *modpack);
    write_phase(status, phase);
    status["minecraftVersion"] = modpack->minecraft_version;
    status["revision"] = modpack->revision;
    status["installedRevision"] = installed ? json(installed->revision) : json(nullptr);
    status["version"] = optional_text(modpack->version);
    status["installedVersion"] = installed ? optional_text(installed->version) : json(nullptr);
    status["message"] = nullptr;
    return status;
}

Result<json> install_game(Shell& app, const AuthConfig& config, SessionState& session,
                          GameRuntime& runtime, const PlayerIdentity& profile) {
    // If another game operation prevents the start, nothing is prepared. The operation object
    // lives until this function returns, covering prepare_game.
    auto operation = GameOperation::start(runtime, app);
    if (!operation) {
        return tl::unexpected(std::move(operation.error()));
    }
    auto plan = prepare_game(app, config, session, profile);
    if (!plan) {
        // The failure goes to the launcher log before the same error is returned to the caller.
        append_launcher_log_str("Échec : " + plan.error().message);
        return tl::unexpected(std::move(plan.error()));
    }
    append_launcher_log_str("Le jeu est à jour.");
    return json(nullptr);
}

} // namespace qv::game
