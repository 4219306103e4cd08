/*
 * Joins the shared paths under the game folder: runtime/<component>, natives/<version_id>,
 * instance and instance/mods. Nothing here touches the disk.
 */
#include "game/game_layout.hpp"

namespace qv::game {

std::filesystem::path runtime_dir(const std::filesystem::path& game_dir,
                                  std::string_view component) {
    return game_dir / "runtime" / component;
}

std::filesystem::path natives_dir(const std::filesystem::path& game_dir,
                                  std::string_view version_id) {
    return game_dir / "natives" / version_id;
}

std::filesystem::path instance_dir(const std::filesystem::path& game_dir) {
    return game_dir / "instance";
}

std::filesystem::path mods_dir(const std::filesystem::path& game_dir) {
    // The mods folder sits inside the instance folder.
    return instance_dir(game_dir) / "mods";
}

} // namespace qv::game
