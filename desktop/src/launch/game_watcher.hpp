#pragma once

#include "core/expected.hpp"
#include "core/json.hpp"
#include "game/game_state.hpp"
#include "launch/game_output.hpp"
#include "launch/game_process.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// A personal mod that the game's crash output names.
struct CrashSuspect {
    std::string file;
    std::string name;

    bool operator==(const CrashSuspect&) const = default;
};

// {"file", "name"}, in that order.
json to_json(const CrashSuspect& suspect);

// Whether the line holds one of the words of a crash report, ASCII letters in any case.
bool is_crash_line(std::string_view line);

// The enabled personal mods whose Fabric id (3 bytes or more, in any case) occurs in the crash
// lines of the game's output, in the folder's listing order.
std::vector<CrashSuspect> find_crash_suspect_mods(const std::filesystem::path& personal_mods_folder,
                                                  std::string_view output);

// How a game run ended, for the page and the launcher log.
struct GameEnd {
    std::optional<std::int32_t> exit_code;
    bool crashed = false;
    std::string log_line;

    bool operator==(const GameEnd&) const = default;
};

GameEnd describe_game_end(const qv::Expected<ProcessEnd, std::error_code>& outcome);

// What the launch hands to the watcher. The folders are those the launch used.
struct WatchedGame {
    GameProcess process;
    std::shared_ptr<GameOutputPumps> output;
    std::filesystem::path game_folder;
    std::filesystem::path personal_mods_folder;
    bool personal_mods_loaded = false;
    bool minimize_while_playing = false;
};

// Waits for the game to end, then logs how it ended, sends the crash report when personal mods
// were loaded, brings the phase back to idle and, when the launcher was minimized for the game,
// brings its window back. Blocks for the game's whole run.
void watch_game_process(Shell& app, GameRuntime& runtime, WatchedGame game);

} // namespace qv::game
