/*
 * Turns the parsed game version, Fabric profile, asset index, runtime file list and modpack into
 * the four download groups, the classpath and the log setup, without reading any file.
 * plan_downloads runs the planners in a fixed chain: runtime, libraries, client jar, logging,
 * assets, then mods. The first planner that fails stops the chain, and the partly built plan is
 * dropped. Destinations are built under the game folder, mostly through join_game_relative_path.
 * Files of unknown size get a byte cap that depends on their kind. Libraries are planned before
 * the client jar, which is why the jar comes last on the classpath.
 */
#include "install/download_plan.hpp"

#include "game/game_layout.hpp"
#include "install/game_metadata.hpp"
#include "install/runtime_links.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace qv::game {

namespace {

// Indices into DownloadPlan::groups, matching the order the header documents and the labels set in
// plan_downloads.
constexpr std::size_t java_group = 0;
constexpr std::size_t game_group = 1;
constexpr std::size_t assets_group = 2;
constexpr std::size_t mods_group = 3;

// A library's Maven coordinate "group:artifact:version[:classifier[@extension]]".
struct MavenName {
    std::string group;
    std::string artifact;
    std::string version;
    std::optional<std::string> classifier;
    std::string extension = "jar";

    // Two libraries with the same key are one library in two versions.
    std::string key() const {
        return group + ":" + artifact + (classifier ? ":" + *classifier : std::string());
    }

    // "{group as folders}/{artifact}/{version}/{artifact}-{version}[-{classifier}].{extension}".
    std::string maven_path() const {
        std::string folders = group;
        std::ranges::replace(folders, '.', '/');
        return folders + "/" + artifact + "/" + version + "/" + artifact + "-" + version +
               (classifier ? "-" + *classifier : std::string()) + "." + extension;
    }
};

// Splits on ':' into at most four segments, and the fourth stops at the next colon.
// "g:a:1:natives:x" gives classifier "natives". A name with fewer than three segments, such as
// "g:a", gives nullopt, and plan_libraries skips that library.
std::optional<MavenName> split_maven_name(std::string_view name) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (segments.size() < 4) {
        const std::size_t end = name.find(':', start);
        segments.emplace_back(name.substr(start, end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (segments.size() < 3) {
        return std::nullopt;
    }
    MavenName maven;
    maven.group = segments[0];
    maven.artifact = segments[1];
    maven.version = segments[2];
    if (segments.size() == 4) {
        std::string classifier = segments[3];
        // Only the classifier segment can carry an extension: "g:a:1:natives@zip" gives classifier
        // "natives" and extension "zip".
        if (const std::size_t at = classifier.find('@'); at != std::string::npos) {
            maven.extension = classifier.substr(at + 1);
            classifier.resize(at);
        }
        maven.classifier = std::move(classifier);
    }
    return maven;
}

// Where a library's file comes from, relative to the libraries folder.
struct LibrarySource {
    std::string path;
    std::string url;
    ExpectedHash hash;
    std::uint64_t size = 0;
};

// An explicit artifact entry wins, and its path and URL are used as given. Otherwise the Maven
// layout is appended to the library's base URL, with trailing '/' stripped so that exactly one
// separator joins them. With neither, there is no source and the library is not planned. A missing
// size becomes 0, which means unknown.
std::optional<LibrarySource> library_source(const Library& library, const MavenName& maven) {
    if (library.artifact) {
        const LibraryArtifact& artifact = *library.artifact;
        return LibrarySource{artifact.path, artifact.url, ExpectedHash::from_sha1(artifact.sha1),
                             artifact.size};
    }
    if (!library.url) {
        return std::nullopt;
    }
    std::string_view base = *library.url;
    while (base.ends_with('/')) {
        base.remove_suffix(1);
    }
    std::string path = maven.maven_path();
    std::string url = std::string(base) + "/" + path;
    return LibrarySource{std::move(path), std::move(url), ExpectedHash::from_sha1(library.sha1),
                         library.size.value_or(0)};
}

// The most body bytes of a file: its size, or the cap of its kind when the size is unknown.
std::uint64_t accepted_bytes(std::uint64_t size, std::uint64_t kind_cap) {
    // Zero stands for unknown here. An asset listed with size 0 may therefore take up to
    // max_asset_bytes (64 MiB).
    return size != 0 ? size : kind_cap;
}

// A job of a public file: no bearer, not executable.
DownloadJob public_job(ExpectedHash hash, std::string url, std::filesystem::path destination,
                       std::uint64_t size, std::uint64_t kind_cap) {
    return {.expected_hash = std::move(hash),
            .url = std::move(url),
            .destination = std::move(destination),
            .bearer_token = std::nullopt,
            .size = size,
            .executable = false,
            .max_bytes = accepted_bytes(size, kind_cap)};
}

DownloadJob file_job(const FileRef& file, std::filesystem::path destination,
                     std::uint64_t kind_cap) {
    return public_job(ExpectedHash::from_sha1(file.sha1), file.url, std::move(destination),
                      file.size, kind_cap);
}

Result<void> plan_runtime(const RuntimeSelection& runtime, DownloadGroup& group) {
    // The whole runtime file list is checked by check_runtime_links before any job is added. A
    // failure there leaves the Java group empty and stops the plan.
    if (auto checked = check_runtime_links(runtime.files); !checked) {
        return checked;
    }
    for (const auto& [path, file] : runtime.files) {
        // Only entries of type "file" that have a raw download become jobs. Other entries are not
        // downloaded here.
        if (file.type != "file" || !file.raw) {
            continue;
        }
        auto destination = join_game_relative_path(runtime.runtime_dir, path);
        if (!destination) {
            return tl::unexpected(std::move(destination.error()));
        }
        DownloadJob job = file_job(*file.raw, *std::move(destination), max_runtime_file_bytes);
        // public_job always clears executable, so the runtime's own flag is copied back
        // afterwards.
        job.executable = file.executable;
        group.jobs.push_back(std::move(job));
    }
    return {};
}

// The Fabric profile's libraries, then the game's; of two with one key the first planned wins.
Result<void> plan_libraries(const PlanInputs& inputs, const OsDescription& os, DownloadPlan& plan) {
    const std::filesystem::path libraries = inputs.game_dir / "libraries";
    // Holds the key of each library already planned. When insert(...).second is false, a library
    // with that key (possibly in another version) came earlier. So a Fabric profile library
    // shadows the game's own copy.
    std::set<std::string, std::less<>> keys;
    for (const VersionJson* document : {&inputs.fabric_profile, &inputs.game_version}) {
        for (const Library& library : document->libraries) {
            // Rules are matched with an empty feature map, so only the OS conditions decide.
            if (library.rules && !rules_allow(*library.rules, FeatureMap{}, os)) {
                continue;
            }
            const auto maven = split_maven_name(library.name);
            if (!maven) {
                continue;
            }
            auto source = library_source(library, *maven);
            // The source is tested before the key is inserted. A library without a source
            // therefore does not reserve its key, and a later one with the same key can still be
            // planned.
            if (!source || !keys.insert(maven->key()).second) {
                continue;
            }
            auto destination = join_game_relative_path(libraries, source->path);
            if (!destination) {
                return tl::unexpected(std::move(destination.error()));
            }
            // Every planned library goes on the classpath in job order.
            plan.classpath.push_back(*destination);
            plan.groups[game_group].jobs.push_back(
                public_job(std::move(source->hash), std::move(source->url), *std::move(destination),
                           source->size, max_game_file_bytes));
        }
    }
    return {};
}

Result<void> plan_client_jar(const PlanInputs& inputs, DownloadPlan& plan) {
    const VersionJson& game = inputs.game_version;
    // A missing client download is an error, while a missing logging entry is not.
    if (!game.client_download) {
        return tl::unexpected(missing_info_error("downloads.client"));
    }
    // The id becomes both a folder name and a file name. For id "1.20.1" the destination is
    // versions/1.20.1/1.20.1.jar.
    if (auto safe = require_safe_path_name(game.id, "id"); !safe) {
        return safe;
    }
    std::filesystem::path destination = inputs.game_dir / "versions" / game.id / (game.id + ".jar");
    plan.classpath.push_back(destination);
    plan.groups[game_group].jobs.push_back(
        file_job(*game.client_download, std::move(destination), max_game_file_bytes));
    return {};
}

Result<void> plan_logging(const PlanInputs& inputs, DownloadPlan& plan) {
    const std::optional<LoggingClient>& logging = inputs.game_version.logging;
    if (!logging) {
        return {};
    }
    // The log file's id is joined under assets/log_configs. plan.logging is set only when the
    // version declares logging.
    auto destination =
        join_game_relative_path(inputs.game_dir / "assets" / "log_configs", logging->file.id);
    if (!destination) {
        return tl::unexpected(std::move(destination.error()));
    }
    plan.logging = LoggingSetup{logging->argument, *destination};
    plan.groups[game_group].jobs.push_back(
        file_job(logging->file.file, *std::move(destination), max_game_file_bytes));
    return {};
}

// The first two characters name the object's subfolder, so at least two are required. Either
// letter case passes.
bool is_hex_digest(std::string_view hash) {
    return hash.size() >= 2 && std::ranges::all_of(hash, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

Result<void> plan_assets(const PlanInputs& inputs, DownloadGroup& group) {
    const std::filesystem::path objects = inputs.game_dir / "assets" / "objects";
    for (const auto& [name, object] : inputs.asset_index.objects) {
        // One unusable hash fails the whole plan rather than skipping that object.
        if (!is_hex_digest(object.hash)) {
            return tl::unexpected(missing_info_error("hash d'une ressource"));
        }
        // For hash "ab12…" the file goes to objects/ab/ab12… and is fetched from assets_base +
        // "/ab/ab12…". Objects sharing a hash make identical jobs, which download_groups fetches
        // once.
        const std::string prefix = object.hash.substr(0, 2);
        group.jobs.push_back(
            public_job(ExpectedHash::from_sha1(object.hash),
                       std::string(inputs.assets_base) + "/" + prefix + "/" + object.hash,
                       objects / prefix / object.hash, object.size, max_asset_bytes));
    }
    return {};
}

Result<void> plan_mods(const PlanInputs& inputs, DownloadGroup& group) {
    const std::filesystem::path mods = mods_dir(inputs.game_dir);
    for (const ModFile& mod : inputs.modpack.mods) {
        auto destination = join_game_relative_path(mods, mod.file);
        if (!destination) {
            return tl::unexpected(std::move(destination.error()));
        }
        // Mods are checked by SHA-256 and fetched from the API by that digest. They are the only
        // jobs given a bearer token, which is the session's access token.
        group.jobs.push_back({.expected_hash = ExpectedHash::sha256(mod.sha256),
                              .url = std::string(inputs.api_base) + "/modpack/files/" + mod.sha256,
                              .destination = *std::move(destination),
                              .bearer_token = std::string(inputs.access_token),
                              .size = mod.size,
                              .max_bytes = accepted_bytes(mod.size, max_mod_bytes)});
    }
    return {};
}

} // namespace

Result<DownloadPlan> plan_downloads(const PlanInputs& inputs, const OsDescription& os) {
    DownloadPlan plan;
    // These labels are shown as the progress label while each group downloads.
    plan.groups[java_group].label = "Installation de Java";
    plan.groups[game_group].label = "Téléchargement du jeu";
    plan.groups[assets_group].label = "Ressources du jeu";
    plan.groups[mods_group].label = "Installation des mods";

    // Without a selected runtime, the chain starts from an empty success and the Java group stays
    // empty. Each and_then runs only when the step before it succeeded.
    auto planned =
        (inputs.runtime != nullptr ? plan_runtime(*inputs.runtime, plan.groups[java_group])
                                   : Result<void>())
            .and_then([&] { return plan_libraries(inputs, os, plan); })
            .and_then([&] { return plan_client_jar(inputs, plan); })
            .and_then([&] { return plan_logging(inputs, plan); })
            .and_then([&] { return plan_assets(inputs, plan.groups[assets_group]); })
            .and_then([&] { return plan_mods(inputs, plan.groups[mods_group]); });
    // The partial plan is discarded, and the error of the first failing planner is passed on.
    if (!planned) {
        return tl::unexpected(std::move(planned.error()));
    }
    return plan;
}

} // namespace qv::game
