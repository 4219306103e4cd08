#pragma once

#include "build_config.hpp"
#include "core/command_error.hpp"
#include "install/modpack.hpp"

#include <filesystem>
#include <string_view>

namespace qv::game {

// The cache file of a channel: <game folder>/cache/modpack.json, or modpack-beta.json.
std::filesystem::path modpack_cache_file(const std::filesystem::path& game_dir, bool beta);

// The community's current modpack: GET {api}/modpack (with channel=beta on the beta channel),
// verified against `public_key` and validated. The verified reply is kept, as received, in the
// channel's cache file; when the API cannot be reached or answers another status than 2xx or 404,
// the cached copy is verified and used instead. Blocks on the request: call it from a task.
Result<Modpack> load_modpack(std::string_view api_base, std::string_view access_token,
                             const std::filesystem::path& game_dir, bool beta,
                             std::string_view public_key = build::manifest_public_key);

} // namespace qv::game
