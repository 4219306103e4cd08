#include "core/console_line.hpp"

#include <cstdio>
#include <string>

namespace qv::inline core {

void write_console_line(std::string_view prefix, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix).append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace qv::inline core
