#pragma once

#include <string>
#include <vector>

namespace qv::inline core {

// This process's arguments exactly as it received them, the program name first.
std::vector<std::string> process_arguments();

} // namespace qv::inline core
