#include "launch/game_watcher.hpp"

#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"
#include "game/game_state.hpp"
#include "mods/fabric_mod_meta.hpp"
#include "mods/personal_mods.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace qv::game {

namespace {

using namespace std::chrono_literals;

// A child the game left behind may hold its pipes open long after it ended.
constexpr auto output_drain_limit = 2s;
// The crash report reads the end of the game's output; crash lines are among its last.
constexpr std::size_t max_crash_output_bytes = 16 * 1024 * 1024;
constexpr std::size_t min_suspect_id_bytes = 3;

constexpr std::array<std::string_view, 7> crash_words{
    "caused by", "exception", "error", "crashed", "mixin", "incompatible", "mod '"};

std::string signal_name(int signal) {
    if (const char* abbreviation = ::sigabbrev_np(signal)) {
        return std::string("SIG") + abbreviation;
    }
    return std::to_string(signal);
}

// The output's crash lines, joined by line feeds, ASCII letters lower-cased.
std::string crash_text_of(std::string_view output) {
    std::string text;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (is_crash_line(line)) {
            if (!text.empty()) {
                text.push_back('\n');
            }
            text.append(line);
        }
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    }
    return ascii_lower(text);
}

// Reads the game's output, which the pumps have drained.
void send_crash_report(Shell& app, const WatchedGame& game) {
    const std::string output =
        decode_utf8_lossy(read_file_tail(game_output_log_path(game.game_folder),
                                         max_crash_output_bytes, LinkRule::refuse)
                              .value_or(""));
    const std::vector<CrashSuspect> suspects =
        find_crash_suspect_mods(game.personal_mods_folder, output);
    json payload = json::array();
    std::string names;
    for (const CrashSuspect& suspect : suspects) {
        payload.push_back(to_json(suspect));
        names.append(names.empty() ? "" : ", ").append(suspect.name);
    }
    if (!suspects.empty()) {
        append_launcher_log("Mods personnels cités dans l'erreur : " + names + ".");
    }
    app.emit_event("personal-mods-crash", payload);
}

} // namespace

json to_json(const CrashSuspect& suspect) {
    json object = json::object();
    object["file"] = suspect.file;
    object["name"] = suspect.name;
    return object;
}

bool is_crash_line(std::string_view line) {
    const std::string lower = ascii_lower(line);
    return std::ranges::any_of(crash_words, [&lower](std::string_view word) {
        return lower.find(word) != std::string::npos;
    });
}

std::vector<CrashSuspect> find_crash_suspect_mods(const std::filesystem::path& personal_mods_folder,
                                                  std::string_view output) {
    std::vector<CrashSuspect> suspects;
    const std::string crash_text = crash_text_of(output);
    if (crash_text.empty()) {
        return suspects;
    }
    for (const PersonalMod& mod : read_personal_mods_dir(personal_mods_folder)) {
        if (!mod.enabled) {
            continue;
        }
        const std::optional<std::string> id =
            read_fabric_mod_meta(personal_mods_folder / mod.file).id;
        if (id && id->size() >= min_suspect_id_bytes &&
            crash_text.find(ascii_lower(*id)) != std::string::npos) {
            suspects.push_back({mod.file, mod.name});
        }
    }
    return suspects;
}

GameEnd describe_game_end(const qv::Expected<ProcessEnd, std::error_code>& outcome) {
    if (!outcome) {
        return {std::nullopt, true, "Minecraft s'est arrêté anormalement."};
    }
    if (const auto* killed = std::get_if<ProcessKilled>(&*outcome)) {
        return {std::nullopt, true,
                "Minecraft s'est arrêté anormalement (signal " + signal_name(killed->signal) +
                    ")."};
    }
    const std::int32_t code = std::get<ProcessExited>(*outcome).code;
    if (code == 0) {
        return {0, false, "Minecraft s'est fermé normalement."};
    }
    return {code, true, "Minecraft s'est arrêté anormalement (code " + std::to_string(code) + ")."};
}

void watch_game_process(Shell& app, GameRuntime& runtime, WatchedGame game) {
    const GameEnd end = describe_game_end(game.process.wait());
    // The game's last lines come before the line that says how it ended, and the crash report
    // reads them all.
    // Past the limit, the end is reported with the lines that came.
    static_cast<void>(game.output->wait_until_drained(output_drain_limit));
    append_launcher_log(end.log_line);
    if (end.crashed && game.personal_mods_loaded) {
        send_crash_report(app, game);
    }
    emit_game_state(app, runtime, GamePhase::idle, end.exit_code, end.crashed);
    if (game.minimize_while_playing) {
        if (const std::shared_ptr<Window> window = main_window(app)) {
            // Each request is made even when the one before failed; a window that stays as it
            // was costs the player nothing.
            static_cast<void>(window->unminimize());
            static_cast<void>(window->set_focus());
        }
    }
}

} // namespace qv::game
