#pragma once

#include <cstdio>
#include <optional>
#include <span>

namespace qv::app {

// The program started as `<program> --version` (that option alone): writes the version text and a
// line feed to `out` and gives the exit status, having done nothing else: no window, no file, no
// bus. Nothing for any other command line.
std::optional<int> answer_version_option(std::span<const char* const> arguments, std::FILE* out);

} // namespace qv::app
