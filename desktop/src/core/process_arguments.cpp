/*
 * Reads the process's command line from /proc/self/cmdline, where each argument ends with a NUL
 * byte, and splits it into one string per argument.
 */
#include "core/process_arguments.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace qv::inline core {

std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    // Reading in binary keeps the NUL separators. A file that cannot be opened yields no
    // arguments.
    const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        // A final argument with no NUL ends at the text's end. Two NULs in a row give an empty
        // argument.
        const std::size_t end = std::min(all.find('\0', start), all.size());
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return arguments;
}

} // namespace qv::inline core
