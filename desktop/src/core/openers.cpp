#include "core/openers.hpp"

#include "core/percent_encoding.hpp"

#include <filesystem>

namespace qv::inline core {

std::string file_uri(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // When the absolute form cannot be worked out, the path is used as given.
    if (error) {
        absolute = folder;
    }
    std::string uri = "file://";
    std::string_view rest = absolute.native();
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        percent_encode_append(rest.substr(0, slash), EncodeSet::path_segment, uri);
        if (slash == std::string_view::npos) {
            break;
        }
        uri.push_back('/');
        rest.remove_prefix(slash + 1);
    }
    return uri;
}

} // namespace qv::inline core
