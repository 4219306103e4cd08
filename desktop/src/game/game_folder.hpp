#pragma once

#include "core/command_error.hpp"

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::game {

// Command: the game folder, or its game logs folder when there is one, in the file manager;
// created first when missing.
Result<json> open_game_folder(Shell& app, bool logs);

} // namespace qv::game
