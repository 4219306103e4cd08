#pragma once

#include "app/startup.hpp"

#include <string>
#include <vector>

namespace qv::app {

// The desktop program once start-up is done: builds the shell over the shared states, serves
// page calls with the command dispatcher, runs the setup step once the main window exists, and
// runs the event loop. Closing the main window ends the process at once with the loop's exit
// code: no shared state is torn down and running tasks are not awaited.
[[noreturn]] void run_desktop(const StartupContext& startup, std::vector<std::string> arguments);

// The process's command-line arguments after the program name.
std::vector<std::string> command_line_arguments();

} // namespace qv::app
