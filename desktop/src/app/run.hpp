#pragma once

namespace qv::app {

// The application entry. Does not return in normal operation: the process ends in the event loop.
[[noreturn]] void run();

} // namespace qv::app
