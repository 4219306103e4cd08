/*
 * Gets the game's metadata documents for an install: the version manifest, the game version file,
 * the Fabric profile, the asset index and, when the settings name no Java executable, the Java
 * runtime index and manifest. Every document goes through fetch_json_cached, which hands
 * fetch_cached_bytes a parser built from the reader specialised for that document type.
 * fetch_cached_bytes keeps each good reply on disk and reads that copy back when the service gives
 * no usable answer. fetch_game_metadata calls these in a fixed order, because later URLs and cache
 * names come from earlier documents, and it moves the progress bar as each one arrives.
 */
#include "install/game_metadata.hpp"

#include "build_config.hpp"
#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/http_status.hpp"
#include "core/service_address.hpp"
#include "game/game_layout.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace qv::game {

namespace {

// Shown to the player for every fetch or parse failure in this file; the URL and the cause go only
// to the log.
constexpr std::string_view unreachable_message =
    "Impossible de récupérer les informations du jeu. Vérifiez votre connexion.";

// Signature shared by every read_* function: the raw bytes in, the parsed document or an error
// text out.
template <class Document>
using DocumentReader = qv::Expected<Document, std::string> (*)(std::string_view);

// Only the five specialisations below hold a reader, one for each document type that
// fetch_json_cached is instantiated for.
template <class Document> constexpr DocumentReader<Document> reader_of = nullptr;
template <>
constexpr DocumentReader<VersionManifest> reader_of<VersionManifest> = &read_version_manifest;
template <> constexpr DocumentReader<VersionJson> reader_of<VersionJson> = &read_version_json;
template <> constexpr DocumentReader<AssetIndex> reader_of<AssetIndex> = &read_asset_index;
template <>
constexpr DocumentReader<JavaRuntimeIndex> reader_of<JavaRuntimeIndex> = &read_java_runtime_index;
template <>
constexpr DocumentReader<RuntimeManifest> reader_of<RuntimeManifest> = &read_runtime_manifest;

// Reads the bytes into the caller's document; the read error, if any.
using DocumentParser = std::function<std::optional<std::string>(std::string_view bytes)>;

// The fetch shared by every document type.
Result<void> fetch_cached_bytes(const HttpClient& client, const std::string& url,
                                const std::filesystem::path& game_dir,
                                const std::filesystem::path& cache, const DocumentParser& parse) {
    // Stays empty on the success path; it is filled only when the reply is unusable and the cached
    // copy must be tried.
    std::string reason;
    const auto response = client.send(HttpRequest::get(url));
    if (!response) {
        // No response at all: the client's own error text becomes the reason.
        reason = response.error().text;
    } else if (!response->is_success()) {
        // A reply that arrived but is not a success also falls back to the cache, for example
        // "HTTP 503".
        reason = "HTTP " + status_text(response->status);
    } else {
        // A fresh body that fails to parse returns here without looking at the cache, so a bad
        // reply is reported rather than hidden behind an older copy.
        if (auto fault = parse(response->body)) {
            return tl::unexpected(
                fail_with_log(std::string(unreachable_message), url + " : " + *fault));
        }
        // The copy only serves a later offline install: failing to keep it stops nothing.
        static_cast<void>(write_file_atomic_beneath(game_dir, cache, response->body));
        return {};
    }
    // The cached copy is capped at the same size as a reply body, and a link at the cache path is
    // refused rather than followed.
    const auto cached = read_regular_file(cache, max_reply_body_bytes, LinkRule::refuse);
    // No copy on disk: the failure logs the network reason, not the read error.
    if (!cached) {
        return tl::unexpected(
            fail_with_log(std::string(unreachable_message), url + " : " + reason));
    }
    // The fallback is reported on the console so that a stale document can be traced.
    write_console_line("[jeu] ", url + " injoignable (" + reason + "), copie locale utilisée");
    // A cached copy that no longer parses fails too, and the log names it as the local copy.
    if (auto fault = parse(*cached)) {
        return tl::unexpected(fail_with_log(std::string(unreachable_message),
                                            "copie locale de " + url + " : " + *fault));
    }
    return {};
}

// The platform key of the publisher's Java runtime index.
std::string java_runtime_platform(const OsDescription& os) {
    // The index keys Windows as "windows-x64". Other systems use their name unchanged, so os.name
    // "linux" looks up "linux".
    return os.name == "windows" ? std::string("windows-x64") : std::string(os.name);
}

// Chooses the Java runtime that the game version asks for and fetches its file manifest. It needs
// the component name from the game version file, because both the index lookup and the cache names
// depend on it.
Result<RuntimeSelection> select_runtime(const HttpClient& client,
                                        const std::filesystem::path& game_dir,
                                        const VersionJson& game_version, const OsDescription& os) {
    if (!game_version.java_component) {
        return tl::unexpected(missing_info_error("javaVersion"));
    }
    const std::string& component = *game_version.java_component;
    // The component names the manifest's cache file and the runtime folder, so it must be a safe
    // path name before either is built.
    if (auto safe = require_safe_path_name(component, "javaVersion.component"); !safe) {
        return tl::unexpected(std::move(safe.error()));
    }
    const auto index = fetch_json_cached<JavaRuntimeIndex>(
        client, service_address("java-runtime-index", build::java_runtime_index_url), game_dir,
        game_dir / "cache" / "java-runtimes.json");
    if (!index) {
        return tl::unexpected(index.error());
    }
    const std::string platform = java_runtime_platform(os);
    const RuntimeEntry* entry = nullptr;
    // Two lookups: platform, then component. A component whose list is empty counts as absent,
    // just like a missing key.
    if (const auto components = index->find(platform); components != index->end()) {
        if (const auto entries = components->second.find(component);
            entries != components->second.end() && !entries->second.empty()) {
            // When several entries are listed, the first one is used.
            entry = &entries->second.front();
        }
    }
    if (entry == nullptr) {
        return tl::unexpected(fail_with_log("Java n'est pas disponible pour ce système.",
                                            "runtime " + component + " absent pour " + platform));
    }
    auto manifest =
        fetch_json_cached<RuntimeManifest>(client, entry->manifest.url, game_dir,
                                           game_dir / "cache" / ("java-" + component + ".json"));
    if (!manifest) {
        return tl::unexpected(std::move(manifest.error()));
    }
    // The runtime folder is derived from the game folder and the component; only the manifest's
    // file list is kept.
    return RuntimeSelection{runtime_dir(game_dir, component), std::move(manifest->files)};
}

} // namespace

CommandError missing_info_error(std::string_view field) {
    return fail_with_log("Les informations de Minecraft reçues sont incomplètes.",
                         "champ absent : " + std::string(field));
}

// The allowed punctuation is '.', '_' and '-'. A name that fails is reported as missing
// information for `field`, not as a separate error.
Result<void> require_safe_path_name(std::string_view name, std::string_view field) {
    if (!is_safe_name(name, "._-")) {
        return tl::unexpected(missing_info_error(field));
    }
    return {};
}

// The lambda fills `document` only when parsing succeeds and then reports no fault. A successful
// fetch_cached_bytes therefore always leaves `document` set, whether the bytes came from the
// network or from the cache.
template <class Document>
Result<Document> fetch_json_cached(const HttpClient& client, const std::string& url,
                                   const std::filesystem::path& game_dir,
                                   const std::filesystem::path& cache) {
    std::optional<Document> document;
    const auto fetched =
        fetch_cached_bytes(client, url, game_dir, cache, [&document](std::string_view bytes) {
            auto read = reader_of<Document>(bytes);
            if (!read) {
                return std::optional<std::string>(std::move(read.error()));
            }
            document = std::move(*read);
            return std::optional<std::string>();
        });
    if (!fetched) {
        return tl::unexpected(fetched.error());
    }
    return std::move(*document);
}

// The explicit instantiations match the extern declarations in the header, so callers use these
// copies instead of instantiating the template themselves.
template Result<VersionManifest> fetch_json_cached<VersionManifest>(const HttpClient&,
                                                                    const std::string&,
                                                                    const std::filesystem::path&,
                                                                    const std::filesystem::path&);
template Result<VersionJson> fetch_json_cached<VersionJson>(const HttpClient&, const std::string&,
                                                            const std::filesystem::path&,
                                                            const std::filesystem::path&);
template Result<AssetIndex> fetch_json_cached<AssetIndex>(const HttpClient&, const std::string&,
                                                          const std::filesystem::path&,
                                                          const std::filesystem::path&);
template Result<JavaRuntimeIndex> fetch_json_cached<JavaRuntimeIndex>(const HttpClient&,
                                                                      const std::string&,
                                                                      const std::filesystem::path&,
                                                                      const std::filesystem::path&);
template Result<RuntimeManifest> fetch_json_cached<RuntimeManifest>(const HttpClient&,
                                                                    const std::string&,
                                                                    const std::filesystem::path&,
                                                                    const std::filesystem::path&);

// Each step returns at its first error, so on failure no partial GameMetadata is returned.
Result<GameMetadata> fetch_game_metadata(const HttpClient& client, ProgressReporter& progress,
                                         const std::filesystem::path& game_dir,
                                         const Settings& settings, const Modpack& modpack,
                                         const OsDescription& os) {
    progress.set_progress_label("Vérification du jeu");
    progress.set_progress_percent(1);

    const std::string& minecraft = modpack.minecraft_version;
    const auto manifest = fetch_json_cached<VersionManifest>(
        client, service_address("version-manifest", build::version_manifest_url), game_dir,
        game_dir / "cache" / "version_manifest.json");
    if (!manifest) {
        return tl::unexpected(manifest.error());
    }
    // The modpack's Minecraft version must appear by id in the manifest; its entry supplies the
    // version file URL.
    const auto entry = std::ranges::find(manifest->versions, minecraft, &VersionManifestEntry::id);
    if (entry == manifest->versions.end()) {
        return tl::unexpected(
            fail_with_log("Minecraft " + minecraft + " est introuvable chez Mojang.",
                          "version absente du catalogue : " + minecraft));
    }

    GameMetadata metadata;
    auto game_version = fetch_json_cached<VersionJson>(
        client, entry->url, game_dir, game_dir / "versions" / minecraft / (minecraft + ".json"));
    if (!game_version) {
        return tl::unexpected(std::move(game_version.error()));
    }
    metadata.game_version = *std::move(game_version);
    // The id is checked after parsing because it later names folders, such as the natives folder.
    if (auto safe = require_safe_path_name(metadata.game_version.id, "id"); !safe) {
        return tl::unexpected(std::move(safe.error()));
    }
    progress.set_progress_percent(3);

    const std::string& loader = modpack.fabric_loader_version;
    // For loader "0.15.0" and Minecraft "1.20.1", this gives "fabric-loader-0.15.0-1.20.1", which
    // names the profile's cache folder and file.
    const std::string fabric_id = "fabric-loader-" + loader + "-" + minecraft;
    auto fabric_profile = fetch_json_cached<VersionJson>(
        client,
        service_address("fabric-meta", build::fabric_meta_url) + "/v2/versions/loader/" +
            minecraft + "/" + loader + "/profile/json",
        game_dir, game_dir / "versions" / fabric_id / (fabric_id + ".json"));
    if (!fabric_profile) {
        return tl::unexpected(std::move(fabric_profile.error()));
    }
    metadata.fabric_profile = *std::move(fabric_profile);
    progress.set_progress_percent(5);

    // The asset index can only be fetched after the game version file, because its id and URL come
    // from that file.
    const std::optional<AssetIndexRef>& asset_index_ref = metadata.game_version.asset_index;
    if (!asset_index_ref) {
        return tl::unexpected(missing_info_error("assetIndex"));
    }
    // The asset index id becomes the cache file name under assets/indexes, so it is checked first.
    if (auto safe = require_safe_path_name(asset_index_ref->id, "assetIndex.id"); !safe) {
        return tl::unexpected(std::move(safe.error()));
    }
    auto asset_index = fetch_json_cached<AssetIndex>(client, asset_index_ref->url, game_dir,
                                                     game_dir / "assets" / "indexes" /
                                                         (asset_index_ref->id + ".json"));
    if (!asset_index) {
        return tl::unexpected(std::move(asset_index.error()));
    }
    metadata.asset_index = *std::move(asset_index);
    progress.set_progress_percent(7);

    // The client download is only checked for presence here, but it is checked before any runtime
    // is fetched.
    if (!metadata.game_version.client_download) {
        return tl::unexpected(missing_info_error("downloads.client"));
    }

    // When the settings name a Java path, no runtime is fetched, metadata.runtime stays empty and
    // the progress bar stops at 7 %.
    if (!settings.java_path) {
        auto runtime = select_runtime(client, game_dir, metadata.game_version, os);
        if (!runtime) {
            return tl::unexpected(std::move(runtime.error()));
        }
        metadata.runtime = *std::move(runtime);
        progress.set_progress_percent(9);
    }
    return metadata;
}

} // namespace qv::game
