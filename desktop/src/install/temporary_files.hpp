#pragma once

#include <filesystem>

namespace qv::game {

// The files an install writes before renaming them into place are named here (the downloads'
// in download/part_file, the atomic writes' in core/files, the resource pack's in
// install/resource_pack), so that the clean-up below recognises exactly those.

// ".<name>.link-tmp" beside a runtime link being placed.
std::filesystem::path link_temporary_path(const std::filesystem::path& link);

// Removes, by their names, the temporary files an install killed midway left in the folders an
// install writes: the game folder's root, cache/, versions/, assets/ (indexes, log_configs,
// objects), libraries/, runtime/, natives/ and, of the instance, the folder itself, mods/,
// config/ and resourcepacks/. Never goes through a link and never into the player's other
// instance folders (saves, screenshots…). Where the player may keep files of their own (the game
// folder's root, which they choose, and the instance, its config and its resource packs) only
// the unmistakable names of atomic writes go, and the resource pack's own download. A file that
// cannot be removed stays, with a line on standard error. Blocks on the disk.
void remove_stale_temporary_files(const std::filesystem::path& game_dir);

} // namespace qv::game
