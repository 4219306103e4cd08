#pragma once

#include "core/command_error.hpp"

#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::app {

// Command: a web address in the default browser (http and https only).
Result<json> open_external(Shell& app, std::string_view url);

} // namespace qv::app
