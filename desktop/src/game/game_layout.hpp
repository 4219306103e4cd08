#pragma once

#include <filesystem>
#include <string_view>

namespace qv::game {

// What the player reads when the game folder cannot be written.
inline constexpr std::string_view game_dir_failed = "Écriture impossible dans le dossier du jeu.";

// Folders of the game folder that several install stages and the launch share.
std::filesystem::path runtime_dir(const std::filesystem::path& game_dir,
                                  std::string_view component);
std::filesystem::path natives_dir(const std::filesystem::path& game_dir,
                                  std::string_view version_id);
std::filesystem::path mods_dir(const std::filesystem::path& game_dir);
std::filesystem::path instance_dir(const std::filesystem::path& game_dir);

} // namespace qv::game
