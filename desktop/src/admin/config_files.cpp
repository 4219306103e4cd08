/*
 * Takes mod configuration files from the host's game and sends them to the staff's modpack draft.
 * collect_config_files walks the config folder through walk_config_files into a sorted ConfigScan.
 * admin_import_own_config then reads each kept path with read_config_file, which caps the size,
 * requires UTF-8 and strips the audio-device lines, and sends every file in one batch that
 * replaces the draft. admin_save_config sends a single file without replacing, and both read the
 * reply leniently through read_batch_reply.
 */
#include "admin/config_files.hpp"

#include "admin/admin_request.hpp"
#include "core/files.hpp"
#include "core/record_reader.hpp"
#include "core/settings.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "install/modpack.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace qv::admin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view batch_path = "/admin/modpack/configs/batch";
// 262,144 bytes is 256 KiB, the limit named in read_config_file's refusal.
constexpr std::uint64_t largest_config_file = 262'144;

// The match is a case-insensitive substring over the whole relative path, folder names included:
// "Mod/CacheSettings.toml" is volatile because its lower-cased form contains "cache".
bool names_a_volatile_file(std::string_view path) {
    const std::string lower = ascii_lower(path);
    constexpr std::array words = {"fingerprint", "cache", "history"};
    return std::ranges::any_of(
        words, [&lower](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// True when the line's key (valid UTF-8, before the first "=" or ":", white space trimmed),
// lower-cased, is "microphone" or "speaker". Only ASCII letters and the Kelvin sign (which
// lower-cases to "k") lower-case to the letters of those words.
bool is_audio_device_key(std::string_view line) {
    // With no "=" or ":" on the line, find_first_of gives npos and the whole line becomes the key.
    const std::string_view key = trim_white_space(line.substr(0, line.find_first_of("=:")));
    constexpr std::string_view kelvin = "\xE2\x84\xAA";
    std::string lower;
    // Copying stops once 11 characters are gathered: "microphone" has 10, so a longer key can
    // match neither word and is never fully lowered.
    for (std::size_t at = 0; at < key.size() && lower.size() <= 10;) {
        if (key.substr(at).starts_with(kelvin)) {
            lower.push_back('k');
            at += kelvin.size();
        } else {
            // ascii_lower leaves non-ASCII bytes as they are, so they never form the letters of
            // either word.
            lower.push_back(ascii_lower(key[at]));
            ++at;
        }
    }
    // "  Speaker = default" gives the key "Speaker", lowered to "speaker", so that line is
    // dropped.
    return lower == "microphone" || lower == "speaker";
}

struct BatchReply {
    json view;
    json errors;
};

// Both members are defaulted, so a reply that lacks one of them still reads.
constexpr auto batch_reply_shape = record_shape<BatchReply>(
    "struct BatchReply", defaulted_member("view", &BatchReply::view, read_json_value),
    defaulted_member("errors", &BatchReply::errors, read_json_value));

// The reply's members; a reply that is not an object has neither.
BatchReply read_batch_reply(const json& reply) {
    // A reply that fails to read gives an empty BatchReply, whose view and errors are both null.
    auto read = read_record(reply, batch_reply_shape);
    return read ? std::move(*read) : BatchReply{};
}

json file_entry(std::string_view path, std::string content) {
    json entry = json::object();
    entry["path"] = path;
    entry["content"] = std::move(content);
    return entry;
}

// The filtered text of one scanned file, or "{path} : {reason}".
qv::Expected<std::string, std::string> read_config_file(const fs::path& folder,
                                                        std::string_view path) {
    const auto refuse = [path](std::string_view reason) {
        return tl::unexpected(std::string(path) + " : " + std::string(reason));
    };
    // A path that join_game_relative_path refuses becomes a refusal carrying that function's
    // message.
    auto file = game::join_game_relative_path(folder, path);
    if (!file) {
        return refuse(file.error().message);
    }
    auto bytes = read_regular_file(*file, largest_config_file, LinkRule::follow);
    if (!bytes) {
        // Only the size cap gets its own French reason; any other read error reports the system's
        // message.
        if (bytes.error() == std::errc::file_too_large) {
            return refuse("fichier trop volumineux (256 Ko maximum).");
        }
        return refuse(bytes.error().message());
    }
    // Validity is checked before filtering, since is_audio_device_key expects valid UTF-8.
    if (!is_valid_utf8(*bytes)) {
        return refuse("ce n'est pas un fichier texte.");
    }
    return without_audio_device_lines(*bytes);
}

} // namespace

void walk_config_files(const fs::path& root, const fs::path& folder, int depth, ConfigScan& scan) {
    std::error_code error;
    // A folder that cannot be listed adds nothing to either the paths or the skipped count.
    fs::directory_iterator entries(folder, error);
    if (error) {
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        // symlink_status does not follow links, so a link, or an entry whose status fails, is
        // passed over without being counted.
        const fs::file_status status = entry.symlink_status(error);
        if (error || fs::is_symlink(status)) {
            continue;
        }
        if (fs::is_directory(status)) {
            // The root is depth 0, so folders down to depth 8 are listed; the subfolders of a
            // depth-8 folder are neither walked nor counted.
            if (depth < deepest_config_folder) {
                walk_config_files(root, entry.path(), depth + 1, scan);
            }
            continue;
        }
        // The key is relative to the root with "/" between parts; any backslash is turned into "/"
        // as well.
        std::string path = entry.path().lexically_relative(root).generic_string();
        std::ranges::replace(path, '\\', '/');
        // A size error counts the file as skipped; once 500 paths are kept, every further file is
        // skipped too.
        const std::uintmax_t size = entry.file_size(error);
        if (!error && game::is_allowed_config_file(path, size) && !names_a_volatile_file(path) &&
            scan.paths.size() < most_config_files) {
            scan.paths.push_back(std::move(path));
        } else {
            ++scan.skipped;
        }
    }
}

ConfigScan collect_config_files(const fs::path& folder) {
    ConfigScan scan;
    walk_config_files(folder, folder, 0, scan);
    // The sort gives a byte-wise order that does not depend on the order in which the folders were
    // listed.
    std::ranges::sort(scan.paths);
    return scan;
}

// Each line is cut after its '\n' and keeps it, and a last line without one is still examined:
// "speaker=a\nvolume=3" becomes "volume=3".
std::string without_audio_device_lines(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(0, length);
        if (!is_audio_device_key(line)) {
            kept.append(line);
        }
        text.remove_prefix(length);
    }
    return kept;
}

Result<json> admin_save_config(const AuthConfig& config, SessionState& session,
                               std::string_view path, std::string_view content) {
    // With "replace" false only this one file of the draft is written.
    const json body = {{"files", json::array({file_entry(path, std::string(content))})},
                       {"replace", false}};
    auto reply =
        staff_request(config, session, HttpMethod::post, batch_path, {}, AdminBody::of_json(body));
    if (!reply) {
        return reply;
    }
    BatchReply read = read_batch_reply(*reply);
    // Only the first error, and only when it is a string, fails the command; any later errors are
    // ignored.
    if (read.errors.is_array() && !read.errors.empty() && read.errors.front().is_string()) {
        return tl::unexpected(fail_with_log(read.errors.front().get<std::string>(),
                                            "enregistrement de " + std::string(path)));
    }
    // The view can be null when the reply had none.
    return std::move(read.view);
}

Result<json> admin_remove_config(const AuthConfig& config, SessionState& session,
                                 std::string_view path) {
    // The path travels as a form-encoded query pair and is not checked here.
    return staff_request(config, session, HttpMethod::delete_, "/admin/modpack/configs",
                         {{"path", std::string(path)}});
}

Result<json> admin_import_own_config(Shell& app, const AuthConfig& config, SessionState& session) {
    // The token is taken before any disk work and is reused for the batch below.
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    auto game = game_dir(app, load_settings(app));
    if (!game) {
        return tl::unexpected(std::move(game).error());
    }
    const fs::path folder = *game / "instance" / "config";
    std::error_code error;
    // The error_code overload makes a missing folder and an unreadable one give the same message.
    if (!fs::is_directory(folder, error)) {
        return tl::unexpected(fail_with_log(
            "Le dossier config de votre jeu n'existe pas encore : lancez Minecraft une fois.",
            "config absent"));
    }
    // run_blocking runs the scan off the caller's thread; its error text becomes the logged cause.
    auto scan = run_blocking([&folder] { return collect_config_files(folder); });
    if (!scan) {
        return tl::unexpected(fail_with_log("La lecture du dossier a échoué.", scan.error()));
    }
    if (scan->paths.empty()) {
        return tl::unexpected(fail_with_log(
            "Aucun fichier de configuration à reprendre dans le dossier config de votre jeu.",
            "scan vide"));
    }

    // The batch replaces every file of the draft: it goes out only with all of them.
    json files = json::array();
    // The first file that fails stops the command before any request is sent.
    for (const std::string& path : scan->paths) {
        auto content = read_config_file(folder, path);
        if (!content) {
            return tl::unexpected(
                fail_with_log(content.error(), "reprise de la configuration : " + content.error()));
        }
        files.push_back(file_entry(path, std::move(*content)));
    }
    // With "replace" true the draft's files become exactly these.
    auto reply =
        admin_request(config, *token, HttpMethod::post, batch_path, {},
                      AdminBody::of_json({{"files", std::move(files)}, {"replace", true}}));
    if (!reply) {
        return reply;
    }
    BatchReply read = read_batch_reply(*reply);
    json errors = json::array();
    // Entries that are not strings are dropped; a missing or non-array "errors" becomes [].
    if (read.errors.is_array()) {
        for (json& error_text : read.errors) {
            if (error_text.is_string()) {
                errors.push_back(std::move(error_text));
            }
        }
    }
    json result = json::object();
    result["view"] = std::move(read.view);
    result["errors"] = std::move(errors);
    // "imported" counts every path sent, even those the server then reports in "errors"; "ignored"
    // is the scan's skipped count.
    result["imported"] = scan->paths.size();
    result["ignored"] = scan->skipped;
    return result;
}

} // namespace qv::admin
