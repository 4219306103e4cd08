#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "core/shell.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// Commands of the staff's personal mods. Each one first checks that the player is staff; those
// that change the folder answer with the fresh listing.
Result<json> list_personal_mods(Shell& app, const AuthConfig& config, SessionState& session);
Result<json> add_personal_mods(Shell& app, const AuthConfig& config, SessionState& session,
                               const std::vector<std::string>& paths);
// Null when the dialog was cancelled.
Result<json> pick_personal_mods(Shell& app, const AuthConfig& config, SessionState& session);
Result<json> set_personal_mod_enabled(Shell& app, const AuthConfig& config, SessionState& session,
                                      std::string_view file, bool enabled);
Result<json> remove_personal_mod(Shell& app, const AuthConfig& config, SessionState& session,
                                 std::string_view file);
Result<json> open_personal_mods_folder(Shell& app);
// Each personal mod's state against Modrinth's releases for the modpack's Minecraft version.
Result<json> check_personal_mod_updates(Shell& app, const AuthConfig& config,
                                        SessionState& session);
// Replaces the named jars by their newest release for the modpack's Minecraft version.
Result<json> update_personal_mods(Shell& app, const AuthConfig& config, SessionState& session,
                                  const std::vector<std::string>& files);
// Switches the suspects of a crash off; with none named, switches personal mods off altogether
// in the settings.
Result<json> disable_personal_mods_after_crash(Shell& app, const std::vector<std::string>& files);

} // namespace qv::game
