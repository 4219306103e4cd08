#pragma once

#include "core/http.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::game {

// A larger pack is refused, and the copy already installed stays.
inline constexpr std::uint64_t resource_pack_size_limit = 512ULL * 1024 * 1024;

// <game>/instance/resourcepacks/quorvel.zip and the marker beside it, which holds the published
// identity of the installed pack.
std::filesystem::path resource_pack_zip_path(const std::filesystem::path& game_dir);
std::filesystem::path resource_pack_marker_path(const std::filesystem::path& game_dir);
// The pack being downloaded, renamed over quorvel.zip once whole.
std::filesystem::path resource_pack_part_path(const std::filesystem::path& game_dir);

// The options text (valid UTF-8) with the community pack in its first "resourcePacks:" list,
// written in the game's joined form; line ends become "\n" and the text ends with one.
std::string resource_pack_options_line(std::string_view text);

// Downloads the community pack when the local copy is not the published one, then activates
// whatever copy is installed in options.txt. Never fails: without an answer from the API nothing
// is touched, and other faults are one line on standard error. Blocks.
void sync_resource_pack(const HttpClient& client, const std::filesystem::path& game_dir,
                        std::string_view api_base, std::string_view access_token,
                        std::uint64_t size_limit = resource_pack_size_limit);

} // namespace qv::game
