#pragma once

#include "core/shell.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::shell {

// Makes this executable the system's handler of links of `scheme`: installs the application's
// icon into the user's icon theme under the application id, writes the desktop entry
// $XDG_DATA_HOME/applications/<application id>.desktop naming that icon, and sets it as the
// default application of x-scheme-handler/<scheme>. When a system-wide install has an entry of
// that id that starts this executable, that entry is the handler: nothing is written in the
// user's folders (not even the user's choice of default application), and a per-user entry of
// that id is removed.
ShellResult<void> register_scheme_handler(std::string_view scheme, std::string_view application_id,
                                          std::string_view product_name);

// The desktop entry that starts `executable` with the link as its argument.
ShellResult<std::string> scheme_handler_entry(std::string_view product_name,
                                              std::string_view icon_name,
                                              const std::filesystem::path& executable,
                                              std::string_view scheme);

// Whether `scheme` is a URI scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_valid_scheme(std::string_view scheme);

} // namespace qv::shell
