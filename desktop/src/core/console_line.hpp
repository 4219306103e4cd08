#pragma once

#include <string_view>

namespace qv::inline core {

// Writes `prefix`, `text` and a line end to standard error in one write, so that lines written by
// several threads at once never mix.
void write_console_line(std::string_view prefix, std::string_view text);

} // namespace qv::inline core
