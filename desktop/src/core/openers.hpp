#pragma once

#include "core/command_error.hpp"

#include <string_view>

namespace qv::inline core {

class Shell;

// Commands: a web address in the default browser (http and https only), and the game folder or
// its game logs folder in the file manager.
Result<json> open_external(Shell& app, std::string_view url);
Result<json> open_game_folder(Shell& app, bool logs);

} // namespace qv::inline core
