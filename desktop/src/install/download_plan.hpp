#pragma once

#include "core/command_error.hpp"
#include "download/download_job.hpp"
#include "install/modpack.hpp"
#include "install/publisher_metadata.hpp"
#include "install/version_rules.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// The Java runtime chosen for the game version: its folder and file list.
struct RuntimeSelection {
    std::filesystem::path runtime_dir;
    std::map<std::string, RuntimeFile> files;
};

// The log configuration: the JVM argument ("${path}" in it) and the file's place.
struct LoggingSetup {
    std::string argument;
    std::filesystem::path path;

    bool operator==(const LoggingSetup&) const = default;
};

// The most bytes a download of unknown size takes, by kind of file: Java runtime files, game files
// (libraries, the client jar and the log configuration), asset objects and mods.
inline constexpr std::uint64_t max_runtime_file_bytes = 512ULL * 1024 * 1024;
inline constexpr std::uint64_t max_game_file_bytes = 128ULL * 1024 * 1024;
inline constexpr std::uint64_t max_asset_bytes = 64ULL * 1024 * 1024;
inline constexpr std::uint64_t max_mod_bytes = 256ULL * 1024 * 1024;

struct DownloadPlan {
    // Java runtime, game files, assets, mods: always these four, in that order.
    std::array<DownloadGroup, 4> groups;
    std::vector<std::filesystem::path> classpath; // libraries in plan order, then the client jar
    std::optional<LoggingSetup> logging;
};

struct PlanInputs {
    const std::filesystem::path& game_dir;
    const VersionJson& game_version;
    const VersionJson& fabric_profile;
    const AssetIndex& asset_index;
    const RuntimeSelection* runtime; // none when the player set a Java path
    const Modpack& modpack;
    std::string_view api_base;
    std::string_view access_token;
    std::string_view assets_base; // the publisher's resources host, no trailing "/"
};

// Every file the game needs, where it comes from and how it is verified; library rules are
// matched against `os`. Reads no file.
Result<DownloadPlan> plan_downloads(const PlanInputs& inputs, const OsDescription& os = this_os());

} // namespace qv::game
