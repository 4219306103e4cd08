#pragma once

#include "core/shell.hpp"

#include <string_view>

namespace qv::shell {

// Opens an address (a web link, a file:// folder) with the system's default handler, through
// GIO and never through a command line.
ShellResult<void> open_with_default_handler(std::string_view uri);

} // namespace qv::shell
