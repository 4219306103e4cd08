#include "app/version_option.hpp"

#include "build_config.hpp"
#include "core/app_config.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace qv::app {

std::optional<int> answer_version_option(std::span<const char* const> arguments, std::FILE* out) {
    if (arguments.size() != 2 || arguments[1] == nullptr || arguments[1] != version_option) {
        return std::nullopt;
    }
    const std::string line = std::string(build::app_version) + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    return written && std::fflush(out) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace qv::app
