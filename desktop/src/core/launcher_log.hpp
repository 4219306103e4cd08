#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {

class Shell;

// One line of the launcher log; also the payload of the "game-log" event.
struct LogLine {
    std::string source; // "launcher" or "jeu"
    std::string text;
    std::uint64_t at = 0; // Unix milliseconds

    bool operator==(const LogLine&) const = default;
};

json to_json(const LogLine& line);

inline constexpr std::size_t log_ring_capacity = 4000;

void append_launcher_log(const std::string& text);
void append_launcher_log_str(std::string_view text);
void append_game_log(std::string_view text);

// Adds the game's lines of one read as append_game_log adds each, taking the locks once for
// them all; returns them as logged (sanitized), each followed by a line feed.
std::string append_game_log_lines(std::vector<std::string> texts);

std::string sanitize_log_line(std::string_view text);
void register_log_secret(std::string_view secret);
std::vector<LogLine> snapshot_logs();
std::uint64_t now_unix_ms();

// <game folder>/logs/launcher.log: the game's output of its last run.
std::filesystem::path game_output_log_path(const std::filesystem::path& game_dir);

// The application-handle slot: once filled, every new line is also sent to the page.
void set_log_app_handle(Shell* app);

// Commands.
json get_game_logs(Shell& app);
json clear_game_logs();

// For tests: empties the ring, the slot and the secret list.
void reset_launcher_log_for_tests();

} // namespace qv::inline core
