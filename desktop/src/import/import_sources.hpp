#pragma once

#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// A place on this computer whose game settings the launcher can take over.
struct ImportSource {
    std::string label; // "Minecraft", "Lunar Client ({profile})" or the launcher's name
    // The official game folder itself; for every other source the one "options.txt" chosen.
    std::filesystem::path path;
    std::string id; // "minecraft", "lunar", "prism", "multimc", "modrinth", …
    // Only the official game folder: its configuration and shaders folders are taken too.
    bool full = false;

    bool operator==(const ImportSource&) const = default;
};

// The folders the scan starts from: the home folder and the data folder (where the other
// launchers keep their instances). A missing one removes the sources beneath it.
struct ImportRoots {
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> data;
};

// HOME, and XDG_DATA_HOME or else HOME/.local/share.
ImportRoots import_roots_from_environment();

// "1.21.4" gives [1, 21, 4]; nothing when a piece is empty, is not a number (an optional leading
// "+" aside) or does not fit in 32 bits.
std::optional<std::vector<std::uint32_t>> parse_version_numbers(std::string_view text);

// Where an instance folder keeps its options: folder/"options.txt", folder/".minecraft/options.txt"
// and folder/"minecraft/options.txt", in that order.
std::array<std::filesystem::path, 3> options_file_candidates(const std::filesystem::path& folder);

// The names, in listing order, of the folder's entries that hold a file "options.txt" (following
// links) and that are valid UTF-8.
std::vector<std::string> find_instance_with_options(const std::filesystem::path& folder);

// The sources found on disk, in the order they were found, one per id at most: the official game
// folder, Lunar Client's profile for `minecraft_version` (else its highest), then the other
// launchers' newest options file. Reads listings and file dates only; what cannot be read is
// passed over. Blocks.
std::vector<ImportSource> scan_import_sources(const ImportRoots& roots,
                                              std::optional<std::string_view> minecraft_version);

// The scan from this user's folders, for the Minecraft version of the modpack when it can be
// loaded; logs what was found. Never fails.
std::vector<ImportSource> detect_sources(Shell& app, const AuthConfig& config,
                                         SessionState& session);

// Command: the sources as {"id", "label", "full"}; the paths stay here.
json detect_import_sources(Shell& app, const AuthConfig& config, SessionState& session);

} // namespace qv::game
