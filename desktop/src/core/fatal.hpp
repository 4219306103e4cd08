#pragma once

#include <string_view>

namespace qv::inline core {

// A broken invariant: the message goes to standard error, then the process ends at once.
// Nothing is unwound and no other thread goes on, so no lock is ever left half-updated.
[[noreturn]] void fatal(std::string_view message);

} // namespace qv::inline core
