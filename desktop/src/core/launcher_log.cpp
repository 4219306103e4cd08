#include "core/launcher_log.hpp"

#include "core/files.hpp"
#include "core/settings.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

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

// Two separate locks, never held together: each append takes them one after the other.
struct SecretList {
    std::mutex mutex;
    std::vector<std::string> values;
};

// The ring and the lines waiting for the page. A line is queued for the page as it enters the
// ring, under the same lock, so the page gets the lines in the ring's order. They are sent with
// the lock released, by one thread at a time: the first appender to find no one sending sends
// whatever is queued, its own lines and those of the threads that queued meanwhile, until the
// queue is empty; the others wait until their lines are sent, so that an append returns once the
// page has its lines. The slot changes only while no one sends: once emptied, its shell gets no
// more events.
struct Ring {
    std::mutex mutex;
    std::condition_variable sent_changed;
    std::deque<LogLine> lines;
    Shell* app = nullptr;
    std::vector<json> unsent;
    std::uint64_t queued = 0; // lines queued for the page since the start
    std::uint64_t sent = 0;   // of those, the lines sent (or dropped with an emptied slot)
    bool sending = false;
};

SecretList& secret_list() {
    static SecretList list;
    return list;
}

Ring& ring() {
    static Ring instance;
    return instance;
}

void replace_all(std::string& text, std::string_view needle, std::string_view replacement) {
    std::size_t pos = text.find(needle);
    while (pos != std::string::npos) {
        text.replace(pos, needle.size(), replacement);
        pos = text.find(needle, pos + replacement.size());
    }
}

// Masks the secrets and cuts an over-long line; the caller holds the secret list's lock.
void sanitize_locked(std::string& text, const std::vector<std::string>& secrets) {
    while (text.ends_with('\r') || text.ends_with('\n')) {
        text.pop_back();
    }
    for (const std::string& secret : secrets) {
        replace_all(text, secret, secret_mask);
    }
    // A line of no more bytes than the limit cannot hold more code points.
    if (text.size() > max_line_code_points && count_code_points(text) > max_line_code_points) {
        text.resize(code_points_prefix_bytes(text, max_line_code_points));
        text.append(cut_marker);
    }
}

// Sends the queued lines until every line up to `last` has been sent, or waits while another
// thread sends them; the caller holds the ring's lock through `lock`.
void send_through(std::unique_lock<std::mutex>& lock, std::uint64_t last) {
    Ring& state = ring();
    while (state.sent < last) {
        if (state.sending) {
            state.sent_changed.wait(lock);
            continue;
        }
        state.sending = true;
        std::vector<json> batch = std::exchange(state.unsent, {});
        Shell* const app = state.app;
        lock.unlock();
        if (app != nullptr) {
            for (const json& payload : batch) {
                app->emit_event("game-log", payload);
            }
        }
        lock.lock();
        state.sent += batch.size();
        state.sending = false;
        state.sent_changed.notify_all();
    }
}

// Adds sanitized lines to the ring and sends them to the page, the lock taken once for them all.
void append_lines(std::string_view source, std::vector<std::string> texts) {
    const std::uint64_t at = now_unix_ms();
    Ring& state = ring();
    std::unique_lock lock(state.mutex);
    for (std::string& text : texts) {
        LogLine line{std::string(source), std::move(text), at};
        if (state.app != nullptr) {
            state.unsent.push_back(to_json(line));
            ++state.queued;
        }
        if (state.lines.size() >= log_ring_capacity) {
            state.lines.pop_front();
        }
        state.lines.push_back(std::move(line));
    }
    send_through(lock, state.queued);
}

// Changes the slot once no one is sending.
void fill_slot(std::unique_lock<std::mutex>& lock, Shell* app) {
    Ring& state = ring();
    state.sent_changed.wait(lock, [&state] { return !state.sending; });
    state.app = app;
}

void append_line(std::string_view source, std::string_view text) {
    std::vector<std::string> texts;
    texts.push_back(sanitize_log_line(text));
    append_lines(source, std::move(texts));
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
    auto bytes =
        read_file_tail(game_output_log_path(*folder), previous_run_tail_bytes, LinkRule::refuse);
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
    // Built in place: the game can send thousands of these a second.
    json::object_t fields;
    fields.reserve(3);
    fields.emplace_back("source", line.source);
    fields.emplace_back("text", line.text);
    fields.emplace_back("at", line.at);
    return json(std::move(fields));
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
    std::string clean(text);
    std::lock_guard lock(secret_list().mutex);
    sanitize_locked(clean, secret_list().values);
    return clean;
}

std::string append_game_log_lines(std::vector<std::string> texts) {
    std::string logged;
    {
        std::lock_guard lock(secret_list().mutex);
        for (std::string& text : texts) {
            sanitize_locked(text, secret_list().values);
            logged.append(text).push_back('\n');
        }
    }
    append_lines("jeu", std::move(texts));
    return logged;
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
    std::unique_lock lock(ring().mutex);
    fill_slot(lock, app);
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
    std::unique_lock lock(ring().mutex);
    fill_slot(lock, nullptr);
    ring().lines.clear();
}

} // namespace qv::inline core
