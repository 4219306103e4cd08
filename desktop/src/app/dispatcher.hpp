#pragma once

#include "app/command_call.hpp"
#include "app/command_row.hpp"
#include "core/state_registry.hpp"

#include <span>
#include <string>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::app {

// Routes a page's call to its command. True when the name is one of the commands: the call is
// then taken and answered, before returning (synchronous commands) or later from a task of the
// async runtime (asynchronous ones). False when no command has that exact name: the call is left
// untouched for the shell, which rejects it with command_not_found_text.
bool invoke_handler(Call&& call, Shell& app, const StateRegistry& states);

// The rows of the command table, in table order.
std::span<const CommandRow> command_rows();

// "Command {name} not found".
std::string command_not_found_text(std::string_view name);

} // namespace qv::app
