#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/settings.hpp"
#include "download/progress_reporter.hpp"
#include "install/download_plan.hpp"
#include "install/modpack.hpp"
#include "install/publisher_metadata.hpp"
#include "install/version_rules.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::game {

// "Les informations de Minecraft reçues sont incomplètes.", with "champ absent : {field}" as the
// logged cause.
CommandError missing_info_error(std::string_view field);

// A name from the publisher's documents that becomes a path part (a version id, an asset index id,
// a runtime component): refused as missing information unless it is a safe name.
Result<void> require_safe_path_name(std::string_view name, std::string_view field);

// Fetches a publisher or Fabric document and keeps its bytes in `cache`, beneath `game_dir`, once
// they parsed; when the
// service cannot be reached (no answer, a status other than 2xx, a body cut short) the cached copy
// is read instead, with a line on standard error. A fresh body that does not parse fails at once,
// whatever the cache holds. Blocks.
//
// Instances: VersionManifest, VersionJson, AssetIndex, JavaRuntimeIndex, RuntimeManifest.
template <class Document>
Result<Document> fetch_json_cached(const HttpClient& client, const std::string& url,
                                   const std::filesystem::path& game_dir,
                                   const std::filesystem::path& cache);

extern template Result<VersionManifest>
fetch_json_cached<VersionManifest>(const HttpClient&, const std::string&,
                                   const std::filesystem::path&, const std::filesystem::path&);
extern template Result<VersionJson> fetch_json_cached<VersionJson>(const HttpClient&,
                                                                   const std::string&,
                                                                   const std::filesystem::path&,
                                                                   const std::filesystem::path&);
extern template Result<AssetIndex> fetch_json_cached<AssetIndex>(const HttpClient&,
                                                                 const std::string&,
                                                                 const std::filesystem::path&,
                                                                 const std::filesystem::path&);
extern template Result<JavaRuntimeIndex>
fetch_json_cached<JavaRuntimeIndex>(const HttpClient&, const std::string&,
                                    const std::filesystem::path&, const std::filesystem::path&);
extern template Result<RuntimeManifest>
fetch_json_cached<RuntimeManifest>(const HttpClient&, const std::string&,
                                   const std::filesystem::path&, const std::filesystem::path&);

// What the install needs from the publisher and the Fabric service for the modpack's game.
struct GameMetadata {
    VersionJson game_version;
    VersionJson fabric_profile;
    AssetIndex asset_index;
    std::optional<RuntimeSelection> runtime; // none when the player set a Java path
};

// The metadata stage of the install: the version manifest, the game version file, the Fabric
// profile, the asset index and, unless the settings name a Java executable, the Java runtime for
// `os`. Moves the progress bar from 1 % to 9 %. Blocks.
Result<GameMetadata> fetch_game_metadata(const HttpClient& client, ProgressReporter& progress,
                                         const std::filesystem::path& game_dir,
                                         const Settings& settings, const Modpack& modpack,
                                         const OsDescription& os = this_os());

} // namespace qv::game
