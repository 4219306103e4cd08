#include "core/launcher_log.hpp"

#include "core/files.hpp"
#include "core/settings.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

namespace qv::inline core {

namespace {

constexpr std::size_t secret_min_bytes = 16;
constexpr std::size_t max_line_code_points = 2000;
constexpr std::size_t previous_run_tail_lines = 500;
// The bytes read from its end: the 500 lines, each at most 2,000 characters and " …" once
// sanitized, fit well within it, however much the game printed.
constexpr std::size_t previous_run_tail_bytes = 8 * 1024 * 1024;
constexpr std::string_view secret_mask = "\u2022\u2022\u2022\u2022";
constexpr std::string_view cut_marker = " \u2026";
constexpr std::string_view previous_run_announcement =
    "Fin du dernier lancement de Minecraft (avant l'ouverture du launcher) :";

// Three separate locks, never held together: each append takes them one after the other.
struct SecretList {
    std::mutex mutex;
    std::vector<std::string> values;
};

struct Ring {
    std::mutex mutex;
    std::deque<LogLine> lines;
};

struct HandleSlot {
    std::mutex mutex;
    Shell* app = nullptr;
};

SecretList& secret_list() {
    static SecretList list;
    return list;
}

Ring& ring() {
    static Ring instance;
    return instance;
}

HandleSlot& handle_slot() {
    static HandleSlot slot;
    return slot;
}

void replace_all(std::string& text, std::string_view needle, std::string_view replacement) {
    std::size_t pos = text.find(needle);
    while (pos != std::string::npos) {
        text.replace(pos, needle.size(), replacement);
        pos = text.find(needle, pos + replacement.size());
    }
}

void append_line(std::string_view source, std::string_view text) {
    LogLine line{std::string(source), sanitize_log_line(text), now_unix_ms()};
    {
        std::lock_guard lock(ring().mutex);
        if (ring().lines.size() >= log_ring_capacity) {
            ring().lines.pop_front();
        }
        ring().lines.push_back(line);
    }
    std::lock_guard lock(handle_slot().mutex);
    if (handle_slot().app != nullptr) {
        emit_game_log(*handle_slot().app, line);
    }
}

json lines_to_json(const std::vector<LogLine>& lines) {
    json array = json::array();
    for (const LogLine& line : lines) {
        array.push_back(to_json(line));
    }
    return array;
}

// Lines split at each line feed, one carriage return before it removed; a final line feed does
// not make an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// Brings back the tail of the game output that the last game run left in launcher.log; false
// when there was nothing to bring back.
bool load_previous_run_tail(Shell& app) {
    auto folder = game_dir(app, load_settings(app));
    if (!folder) {
        return false;
    }
    auto bytes = read_file_tail(game_output_log_path(*folder), previous_run_tail_bytes);
    if (!bytes) {
        return false;
    }
    const std::string text = decode_utf8_lossy(*bytes);
    if (is_blank(text)) {
        return false;
    }
    append_launcher_log_str(previous_run_announcement);
    const std::vector<std::string_view> lines = split_lines(text);
    const std::size_t first =
        lines.size() > previous_run_tail_lines ? lines.size() - previous_run_tail_lines : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        append_game_log(lines[i]);
    }
    return true;
}

} // namespace

json to_json(const LogLine& line) {
    json object = json::object();
    object["source"] = line.source;
    object["text"] = line.text;
    object["at"] = line.at;
    return object;
}

void append_launcher_log(const std::string& text) {
    append_line("launcher", text);
}

void append_launcher_log_str(std::string_view text) {
    append_line("launcher", text);
}

void append_game_log(std::string_view text) {
    append_line("jeu", text);
}

std::string sanitize_log_line(std::string_view text) {
    while (text.ends_with('\r') || text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    std::string clean(text);
    {
        std::lock_guard lock(secret_list().mutex);
        for (const std::string& secret : secret_list().values) {
            replace_all(clean, secret, secret_mask);
        }
    }
    // A line of no more bytes than the limit cannot hold more code points.
    if (clean.size() > max_line_code_points && count_code_points(clean) > max_line_code_points) {
        clean.resize(code_points_prefix_bytes(clean, max_line_code_points));
        clean.append(cut_marker);
    }
    return clean;
}

void register_log_secret(std::string_view secret) {
    if (secret.size() < secret_min_bytes) {
        return;
    }
    std::lock_guard lock(secret_list().mutex);
    auto& values = secret_list().values;
    if (std::find(values.begin(), values.end(), secret) == values.end()) {
        values.emplace_back(secret);
    }
}

void emit_game_log(Shell& app, const LogLine& line) {
    app.emit_event("game-log", to_json(line));
}

std::vector<LogLine> snapshot_logs() {
    std::lock_guard lock(ring().mutex);
    return {ring().lines.begin(), ring().lines.end()};
}

std::uint64_t now_unix_ms() {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since_epoch.count() > 0 ? static_cast<std::uint64_t>(since_epoch.count()) : 0;
}

std::filesystem::path game_output_log_path(const std::filesystem::path& game_dir) {
    return game_dir / "logs" / "launcher.log";
}

void set_log_app_handle(Shell* app) {
    std::lock_guard lock(handle_slot().mutex);
    handle_slot().app = app;
}

json get_game_logs(Shell& app) {
    std::vector<LogLine> lines = snapshot_logs();
    if (lines.empty() && load_previous_run_tail(app)) {
        lines = snapshot_logs();
    }
    return lines_to_json(lines);
}

json clear_game_logs() {
    std::lock_guard lock(ring().mutex);
    ring().lines.clear();
    return nullptr;
}

void reset_launcher_log_for_tests() {
    {
        std::lock_guard lock(secret_list().mutex);
        secret_list().values.clear();
    }
    {
        std::lock_guard lock(ring().mutex);
        ring().lines.clear();
    }
    std::lock_guard lock(handle_slot().mutex);
    handle_slot().app = nullptr;
}

} // namespace qv::inline core
