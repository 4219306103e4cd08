#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "core/shell.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::admin {

// A mod jar is sent whole, so it is never larger than this (exactly this size is accepted).
inline constexpr std::uint64_t largest_mod_jar = 512ULL * 1024U * 1024U;

// Sends the jars to the staff's modpack draft one after the other, under `audience` when one is
// given, then reads the draft again: {"view": the draft, "errors": one French line per file that
// did not go through, in the paths' order}. A file that is not named *.jar, whose name the players'
// launchers refuse (game::is_allowed_mod_file), is not a regular file, cannot be read or is over
// 512 MiB is not sent (its size is checked before it is read); a refused send gives the server's
// message. Only the final read of the draft fails the whole command.
Result<json> upload_mod_jars(const AuthConfig& config, std::string_view token,
                             const std::vector<std::filesystem::path>& paths,
                             const std::optional<std::string>& audience);

// The page's dropped files. Needs a signed-in member before any file is touched.
Result<json> admin_add_mods(const AuthConfig& config, SessionState& session,
                            const std::vector<std::string>& paths,
                            const std::optional<std::string>& audience);

// The jars chosen in the mods dialog; null when the host cancels it (nothing is sent). Needs a
// signed-in member before the dialog opens.
Result<json> admin_pick_mods(Shell& app, const AuthConfig& config, SessionState& session,
                             const std::optional<std::string>& audience);

} // namespace qv::admin
