#pragma once

namespace qv {

// The application entry. Does not return in normal operation: the process ends in the event loop.
[[noreturn]] void run();

} // namespace qv
