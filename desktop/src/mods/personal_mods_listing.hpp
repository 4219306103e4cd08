#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "install/modpack.hpp"
#include "mods/personal_mods.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// Opens every personal-mods command, before it touches the disk: the game folder when the
// settings say the player is staff, else "Les mods personnels sont réservés au staff.".
Result<std::filesystem::path> require_staff_for_personal_mods(Shell& app);

// The modpack the player would launch, as the install loads it (network, else its cache); nothing
// without a session or when it cannot be loaded.
std::optional<Modpack> fetch_modpack_for_mods(Shell& app, const AuthConfig& config,
                                              SessionState& session);

// The Minecraft version of that modpack, which the Modrinth questions are about; without a
// modpack, "Impossible de connaître la version de Minecraft du modpack.".
Result<std::string> modpack_minecraft_version(Shell& app, const AuthConfig& config,
                                              SessionState& session);

// The folder's mods, each enabled one with what is wrong with it against `modpack`: written for
// another Minecraft version, or needing a mod that neither the modpack nor an enabled personal
// mod provides. Without a modpack, no problem is listed.
std::vector<PersonalMod> check_personal_mods(const std::filesystem::path& folder,
                                             const std::optional<Modpack>& modpack);

// check_personal_mods against the modpack loaded now. Never fails.
std::vector<PersonalMod> scan_personal_mods(Shell& app, const std::filesystem::path& folder,
                                            const AuthConfig& config, SessionState& session);

json to_json(const std::vector<PersonalMod>& mods);

} // namespace qv::game
