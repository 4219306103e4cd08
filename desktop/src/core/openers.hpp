#pragma once

#include "core/command_error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::inline core {

class Shell;

// file:// followed by the absolute path, each of its segments percent-encoded, so that spaces,
// "#", "?" and "%" in folder names reach the file manager as they are.
std::string file_uri(const std::filesystem::path& folder);

// Commands: a web address in the default browser (http and https only), and the game folder or
// its game logs folder in the file manager.
Result<json> open_external(Shell& app, std::string_view url);
Result<json> open_game_folder(Shell& app, bool logs);

} // namespace qv::inline core
