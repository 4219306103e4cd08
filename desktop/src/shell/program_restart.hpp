#pragma once

#include <filesystem>
#include <gio/gio.h>
#include <string>

namespace qv::shell {

// Main thread, once the application's loop has ended: gives up the application's name on the
// session bus, then runs `program` in this process with the arguments this process was started
// with. Returns only when the program could not be run, with the cause.
std::string exec_in_place(GApplication* application, const std::filesystem::path& program);

} // namespace qv::shell
