/*
 * Takes a launch from preparation through to a running game. launch_game opens a GameOperation,
 * which may refuse, and runs launch_prepared only when prepare_game produces a plan.
 * launch_prepared removes a staff player's personal mods that the modpack now carries, loads the
 * servers and the device certificate, registers the secrets with the log and builds the Java
 * arguments. It then starts the process with its output pumps, hands the operation over so the
 * page sees the game running, and spawns a task that blocks until the game ends. Any failure
 * before the hand-over comes back as the launch's error.
 */
#include "launch/launch_game.hpp"

#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/shell.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "game/game_guard.hpp"
#include "game/game_state.hpp"
#include "install/prepare_game.hpp"
#include "launch/device.hpp"
#include "launch/game_output.hpp"
#include "launch/game_process.hpp"
#include "launch/game_watcher.hpp"
#include "launch/java_command_line.hpp"
#include "launch/servers.hpp"
#include "mods/personal_mods.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

// The page gets the fixed message, and the log gets the cause prefixed with "lancement de Java :
// ".
CommandError start_failure(std::string_view cause) {
    return fail_with_log("Minecraft n'a pas pu démarrer.",
                         "lancement de Java : " + std::string(cause));
}

// A staff member's personal mods that the modpack now carries go, with a word to the page.
void remove_personal_mods_in_modpack(Shell& app, const LaunchPlan& plan) {
    const std::vector<std::string> removed =
        remove_mods_already_in_modpack(personal_mods_dir(plan.files.game_dir), plan.mod_ids);
    if (removed.empty()) {
        return;
    }
    append_launcher_log_str(
        "Mods personnels retirés (déjà dans le modpack) : " + join_texts(removed, ", ") + ".");
    // The event's payload is the JSON array of the removed names.
    app.emit_event("personal-mods-removed", json(removed));
}

// Used only for the log line that counts the loaded personal mods.
std::size_t enabled_personal_mods(const fs::path& folder) {
    const std::vector<PersonalMod> mods = read_personal_mods_dir(folder);
    return static_cast<std::size_t>(
        std::ranges::count_if(mods, [](const PersonalMod& mod) { return mod.enabled; }));
}

// Steps 11 to 14 of a launch: the folders, the emptied game log, the process and its pumps.
struct StartedGame {
    GameProcess process;
    std::shared_ptr<GameOutputPumps> output;
};

// The steps run in order: folders, emptied log file, process, pumps. A folder or log failure
// returns before any process exists.
Result<StartedGame> start_game(const LaunchPlan& plan, const std::vector<std::string>& arguments) {
    const fs::path& folder = plan.files.game_dir;
    const fs::path log_path = game_output_log_path(folder);
    // The log folder is made as the install makes its folders: a link in its place is replaced,
    // so that the game log is never written outside the game folder.
    if (auto error = create_dirs_beneath(folder, log_path.parent_path())) {
        return tl::unexpected(start_failure(file_failure_text(log_path.parent_path(), error)));
    }
    std::error_code error;
    // Creates "instance", the process's working directory, together with the folder the
    // quickPlayPath placeholder points into.
    fs::create_directories(folder / "instance" / "quickPlay", error);
    if (error) {
        return tl::unexpected(start_failure(error.message()));
    }
    auto log_file = GameLogFile::create(log_path);
    if (!log_file) {
        return tl::unexpected(start_failure(file_failure_text(log_path, log_file.error())));
    }
    auto process = GameProcess::start(plan.files.java_executable, arguments, folder / "instance");
    if (!process) {
        return tl::unexpected(start_failure(process.error().message()));
    }
    // Both pipes are taken here, once each, and the pumps write what they read into the log file.
    auto output = GameOutputPumps::start(process->take_output(), process->take_errors(), *log_file);
    return StartedGame{*std::move(process), std::move(output)};
}

Result<json> launch_prepared(Shell& app, const AuthConfig& config, GameRuntime& runtime,
                             GameOperation& operation, const LaunchPlan& plan) {
    const Settings& settings = plan.settings;
    const fs::path mods_folder = personal_mods_dir(plan.files.game_dir);
    // Only staff players have personal mods cleaned against the modpack.
    if (settings.staff_rank) {
        remove_personal_mods_in_modpack(app, plan);
    }

    const HttpClient client = build_http_client();
    // Servers are loaded before the arguments are built, because the quick-play features and the
    // server properties depend on them.
    const std::vector<Server> servers =
        load_servers(client, config.api_base_url, plan.access_token, plan.files.game_dir);
    const std::optional<Device> device = load_or_create_device(app);
    std::optional<std::string> certificate;
    // A certificate is only requested when a device could be loaded or created.
    if (device) {
        certificate = register_device(client, config.api_base_url, plan.access_token, *device);
    }
    // The certificate and the access token both go on the command line, and both are registered
    // with the log as secrets before the game starts.
    if (certificate) {
        register_log_secret(*certificate);
    }
    register_log_secret(plan.access_token);

    plan.progress->set_progress_label("Démarrage du jeu");
    plan.progress->set_progress_percent(100);

    const std::optional<fs::path> key_file =
        device ? std::optional<fs::path>(device->key_file) : std::nullopt;
    const std::vector<std::string> arguments =
        build_java_command_line(plan, servers, key_file, certificate, app.app_version());
    // Computed from the same inputs as the "-Dfabric.addMods" argument, so the log line and the
    // crash report follow whether that argument went in.
    const bool personal_mods_loaded = fabric_add_mods_arg(plan.files.game_dir, settings.staff_rank,
                                                          settings.personal_mods_enabled)
                                          .has_value();
    if (personal_mods_loaded) {
        append_launcher_log_str("Mods personnels chargés : " +
                                std::to_string(enabled_personal_mods(mods_folder)) + ".");
    }
    append_launcher_log_str("Java : " + plan.files.java_executable.string() + " — mémoire " +
                            std::to_string(settings.ram_min_mb) + "–" +
                            std::to_string(settings.ram_max_mb) + " Mo");

    auto started = start_game(plan, arguments);
    // The operation is still held here, so a start failure leaves the hand-over undone.
    if (!started) {
        return tl::unexpected(std::move(started.error()));
    }

    append_launcher_log_str("Minecraft est lancé.");
    // Once handed over, the phase belongs to the running game, and the watcher later sets it back
    // to idle.
    const HandedOverPhase phase = std::move(operation).hand_over();
    emit_game_state(app, phase.runtime, GamePhase::running, std::nullopt, false);
    if (settings.minimize_while_playing) {
        if (const auto window = main_window(app)) {
            // A window that stays as it was costs the player nothing.
            static_cast<void>(window->minimize());
        }
    }

    // The game is held behind a shared pointer that the task captures by value, and the task moves
    // it out when it runs.
    auto watched = std::make_shared<WatchedGame>(WatchedGame{
        .process = std::move(started->process),
        .output = std::move(started->output),
        .game_folder = plan.files.game_dir,
        .personal_mods_folder = mods_folder,
        .personal_mods_loaded = personal_mods_loaded,
        .minimize_while_playing = settings.minimize_while_playing,
    });
    // `app` and `runtime` are captured by reference and must outlive the watcher, which blocks for
    // the whole game. The launch returns null at once, without waiting for the game.
    spawn([&app, &runtime, watched] { watch_game_process(app, runtime, std::move(*watched)); });
    return json(nullptr);
}

} // namespace

Result<json> launch_game(Shell& app, const AuthConfig& config, SessionState& session,
                         GameRuntime& runtime, const PlayerIdentity& profile) {
    auto operation = GameOperation::start(runtime, app);
    if (!operation) {
        return tl::unexpected(std::move(operation.error()));
    }
    // and_then runs launch_prepared only when prepare_game produced a plan, and passes either
    // error through.
    auto launched =
        prepare_game(app, config, session, profile).and_then([&](const LaunchPlan& plan) {
            return launch_prepared(app, config, runtime, *operation, plan);
        });
    if (!launched) {
        // Logged before the operation's end brings the phase back to idle.
        append_launcher_log_str("Échec : " + launched.error().message);
    }
    return launched;
}

} // namespace qv::game
