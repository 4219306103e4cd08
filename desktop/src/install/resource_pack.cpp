/*
 * Keeps the community resource pack installed in the game instance and listed in the game's
 * options file. sync_resource_pack first asks the community API for the pack's base address.
 * refresh_pack then compares the hash published in quorvel.json with the marker file beside the
 * zip, downloads through a part file only when the two differ or the zip is missing, and writes
 * the marker last. Whatever copy is then on disk is activated by rewriting the "resourcePacks:"
 * line of options.txt through resource_pack_options_line. Every fault after the API answers
 * becomes a console line, never a failed return.
 */
#include "install/resource_pack.hpp"

#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "download/fetch_failure_text.hpp"
#include "download/fetch_to_file.hpp"
#include "game/game_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view pack_list_prefix = "resourcePacks:";
// Kept with its quotes, since the game's list holds quoted names; trimmed list items are compared
// to it exactly.
constexpr std::string_view pack_entry = "\"file/quorvel.zip\"";
constexpr const char* pack_file_name = "quorvel.zip";
// The game's options file holds a few kilobytes; one far larger is not the game's and is left as
// it is.
constexpr std::uint64_t max_options_file_bytes = 1024 * 1024;

fs::path pack_folder(const fs::path& game_dir) {
    return instance_dir(game_dir) / "resourcepacks";
}

// Any error while checking counts as "no pack", which makes sync_resource_pack skip activation;
// the check follows links, so a link to a regular file counts as the pack.
bool is_pack_file(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Splits on '\n' and drops one '\r' before it; a last line without '\n' keeps any '\r'. For
// example, "a\r\n\nb" gives "a", "", "b", "a\n" gives only "a", and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            text.remove_prefix(end + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

// Rebuilds the list after the prefix: all leading '[' and trailing ']' are stripped, items are
// split on commas, trimmed, and empty ones dropped. The entry is appended if missing. For example,
// `resourcePacks:["vanilla", ]` becomes `resourcePacks:["vanilla","file/quorvel.zip"]`.
std::string pack_list_line(std::string_view line) {
    std::string_view list = line.substr(pack_list_prefix.size());
    while (list.starts_with('[')) {
        list.remove_prefix(1);
    }
    while (list.ends_with(']')) {
        list.remove_suffix(1);
    }
    std::vector<std::string_view> items;
    bool listed = false;
    // "<=" makes the loop visit the piece after the last comma, or the whole list when there is no
    // comma; std::min turns npos into the end of the list.
    for (std::size_t start = 0; start <= list.size();) {
        const auto comma = std::min(list.find(',', start), list.size());
        const std::string_view item = trim_white_space(list.substr(start, comma - start));
        if (!item.empty()) {
            items.push_back(item);
            listed = listed || item == pack_entry;
        }
        start = comma + 1;
    }
    if (!listed) {
        items.push_back(pack_entry);
    }
    std::string joined(pack_list_prefix);
    joined += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            joined += ',';
        }
        joined += items[i];
    }
    joined += ']';
    return joined;
}

// A transport failure keeps its own text, and a non-success status becomes "name : HTTP status".
// Otherwise the body is parsed strictly, so bad JSON is an error too.
qv::Expected<json, std::string> json_reply(const HttpClient& client, const HttpRequest& request,
                                           std::string_view name) {
    auto response = client.send(request);
    if (!response) {
        return tl::unexpected(std::move(response.error().text));
    }
    if (!response->is_success()) {
        return tl::unexpected(std::string(name) + " : HTTP " + status_text(response->status));
    }
    return parse_json_strict(response->body);
}

// The community API's answer to GET /resourcepack.
struct PackLocation {
    std::optional<std::string> url;
};

constexpr auto pack_location_shape = record_shape<PackLocation>(
    "struct Response", optional_member("url", &PackLocation::url, read_string));

// The pack's published description; its size is checked, not kept.
struct PackMetadata {
    std::string hash;
    std::optional<std::uint64_t> size;
};

constexpr auto pack_metadata_shape = record_shape<PackMetadata>(
    "struct Metadata", required_member("hash", &PackMetadata::hash, read_string),
    optional_member("size", &PackMetadata::size, read_u64));

// The base address of the pack's files, without its trailing "/"; nothing when the API does not
// give one.
std::optional<std::string> pack_base(const HttpClient& client, std::string_view api_base,
                                     std::string_view access_token) {
    HttpRequest request = HttpRequest::get(std::string(api_base) + "/resourcepack");
    // The API call carries the player's token; the file requests on the base address carry none.
    request.bearer_token = std::string(access_token);
    const auto reply = json_reply(client, request, "resourcepack");
    // Any failure here, whether transport, HTTP status or JSON, means no base, and
    // sync_resource_pack then touches nothing at all.
    if (!reply) {
        return std::nullopt;
    }
    auto location = read_record(*reply, pack_location_shape);
    if (!location || !location->url) {
        return std::nullopt;
    }
    std::string base = *std::move(location->url);
    // All trailing slashes go, so joining "/resourcepacks/..." gives exactly one slash even when
    // the API's url ends in "//".
    while (base.ends_with('/')) {
        base.pop_back();
    }
    return base;
}

// The published identity of the pack.
qv::Expected<std::string, std::string> published_hash(const HttpClient& client,
                                                      const std::string& base) {
    const auto reply =
        json_reply(client, HttpRequest::get(base + "/resourcepacks/quorvel.json"), "quorvel.json");
    if (!reply) {
        return tl::unexpected(reply.error());
    }
    // The size, when present, must still read as an unsigned 64-bit number, or the whole metadata
    // read fails.
    return read_record(*reply, pack_metadata_shape)
        .map([](PackMetadata metadata) { return std::move(metadata.hash); })
        .map_error(fault_message);
}

// Why the pack could not be fetched, for the "pack non synchronisé" line.
constexpr FetchWords pack_words{
    .refused = "{name} : HTTP {status}",
    .announced_too_large = "{name} : pack de plus de {cap_size} refusé",
    .too_large = "{name} : pack de plus de {cap_size} refusé",
    .incomplete = "{name} : pack coupé après {bytes} octets",
    .unsent = "{text}",
    .interrupted = "{text}",
    .file = "{part} : {text}",
    .digest = "{text}",
};

// Streams the pack beside quorvel.zip and renames it over it once whole, so a failed download
// never destroys the installed copy nor leaves a truncated one in its place.
qv::Expected<void, std::string> download_pack(const HttpClient& client, const std::string& base,
                                              const fs::path& game_dir, std::uint64_t size_limit) {
    // The cap bounds the download; a larger pack fails and leaves the installed zip alone.
    const DownloadJob job{.url = base + "/resourcepacks/quorvel.zip",
                          .destination = resource_pack_zip_path(game_dir),
                          .max_bytes = size_limit};
    const auto fetched =
        fetch_to_file(client, job, game_dir,
                      {.part_name = resource_pack_part_path(game_dir).filename().native()});
    if (fetched) {
        return {};
    }
    // The placeholders in pack_words are filled from this context: the file name, the cap and the
    // part path.
    return tl::unexpected(fetch_failure_text(
        fetched.error(), pack_words,
        {.name = "quorvel.zip", .cap = size_limit, .part = resource_pack_part_path(game_dir)}));
}

// Makes the local pack the published one; the marker is written only once the zip is in place.
qv::Expected<void, std::string> refresh_pack(const HttpClient& client, const std::string& base,
                                             const fs::path& game_dir, std::uint64_t size_limit) {
    // The published hash is fetched first; if that fails, nothing local is read or changed.
    const auto hash = published_hash(client, base);
    if (!hash) {
        return tl::unexpected(hash.error());
    }
    const fs::path marker = resource_pack_marker_path(game_dir);
    // An absent, oversized or linked marker makes the read fail, which counts as a mismatch and
    // leads to a download.
    const auto local = read_regular_file(marker, max_state_file_bytes, LinkRule::refuse);
    // The hash must match exactly and the zip must still be a regular file, so a deleted zip with
    // a surviving marker is downloaded again.
    if (local && *local == *hash && is_pack_file(resource_pack_zip_path(game_dir))) {
        return {};
    }
    if (auto downloaded = download_pack(client, base, game_dir, size_limit); !downloaded) {
        return downloaded;
    }
    // If this write fails after a good download, the old or missing marker causes a fresh download
    // next time; it never makes a stale zip look current.
    if (auto error = write_file_atomic_beneath(game_dir, marker, *hash)) {
        return tl::unexpected(file_failure_text(marker, error));
    }
    return {};
}

// Lists the pack in options.txt. A file that is not UTF-8 text is left as it is: rewriting it
// from nothing would lose the player's options. So is anything else than a regular file in its
// place (a link the player made included), with a word in the launcher log.
qv::Expected<void, std::string> activate_pack(const fs::path& game_dir) {
    const fs::path options = instance_dir(game_dir) / "options.txt";
    std::string old_text;
    // Links are refused, and a file over one mebibyte fails to read and is left alone.
    if (auto text = read_regular_file(options, max_options_file_bytes, LinkRule::refuse)) {
        old_text = *std::move(text);
    } else if (text.error() != std::errc::no_such_file_or_directory) {
        if (const std::optional<std::string_view> kind = non_file_entry_text(options)) {
            append_launcher_log(
                "Pack de ressources non activé : " + decode_utf8_lossy(options.native()) + " est " +
                std::string(*kind) + ", laissé tel quel.");
        }
        return tl::unexpected(file_failure_text(options, text.error()));
    }
    // Checked before rewriting, because resource_pack_options_line requires valid UTF-8.
    if (!is_valid_utf8(old_text)) {
        return tl::unexpected(decode_utf8_lossy(options.native()) +
                              " : le fichier n'est pas du texte UTF-8");
    }
    const std::string new_text = resource_pack_options_line(old_text);
    // Skipping an identical text avoids rewriting options.txt on every launch once the pack is
    // listed and the lines end in "\n".
    if (new_text == old_text) {
        return {};
    }
    if (auto error = write_file_atomic_beneath(game_dir, options, new_text)) {
        return tl::unexpected(file_failure_text(options, error));
    }
    return {};
}

} // namespace

fs::path resource_pack_zip_path(const fs::path& game_dir) {
    return pack_folder(game_dir) / pack_file_name;
}

fs::path resource_pack_marker_path(const fs::path& game_dir) {
    return pack_folder(game_dir) / ".quorvel.sha1";
}

fs::path resource_pack_part_path(const fs::path& game_dir) {
    return pack_folder(game_dir) / ".quorvel.zip.part";
}

std::string resource_pack_options_line(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    // Declared here so the views stored in lines still point to live text when they are joined
    // below.
    std::string pack_line;
    const auto listed = std::ranges::find_if(
        lines, [](std::string_view line) { return line.starts_with(pack_list_prefix); });
    // Only the first line that starts exactly with the prefix is rebuilt; later such lines, and
    // any with leading spaces, are copied unchanged.
    if (listed != lines.end()) {
        pack_line = pack_list_line(*listed);
        *listed = pack_line;
    } else {
        // With no list present, a new one holding only the pack is added as the last line.
        pack_line = std::string(pack_list_prefix) + "[" + std::string(pack_entry) + "]";
        lines.push_back(pack_line);
    }
    std::string joined;
    joined.reserve(text.size() + pack_entry.size() + pack_list_prefix.size() + 4);
    for (const std::string_view line : lines) {
        // Every line gets "\n", so CRLF endings become LF and the text always ends with a newline.
        // For example, "a\r\nb" becomes "a\nb\nresourcePacks:[\"file/quorvel.zip\"]\n".
        joined.append(line).push_back('\n');
    }
    return joined;
}

void sync_resource_pack(const HttpClient& client, const fs::path& game_dir,
                        std::string_view api_base, std::string_view access_token,
                        std::uint64_t size_limit) {
    const auto base = pack_base(client, api_base, access_token);
    if (!base) {
        return;
    }
    // A failed refresh is only reported, and activation still runs on any copy already there.
    if (auto synced = refresh_pack(client, *base, game_dir, size_limit); !synced) {
        write_console_line("[resourcepack] pack non synchronisé (",
                           synced.error() + "), copie locale conservée si elle existe");
    }
    // Activation depends only on a zip being present, so an older installed copy is still listed.
    if (!is_pack_file(resource_pack_zip_path(game_dir))) {
        return;
    }
    if (auto activated = activate_pack(game_dir); !activated) {
        write_console_line("[resourcepack] activation dans options.txt échouée : ",
                           activated.error());
    }
}

} // namespace qv::game
