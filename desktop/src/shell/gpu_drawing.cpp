/*
 * Scans the folder for entries named "renderD…" and reports true at the first one that open()
 * accepts read-write, closing it at once. An unreadable folder, an iteration error or no openable
 * node gives false.
 */
#include "shell/gpu_drawing.hpp"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qv::shell {

bool gpu_render_node_available(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->path().filename().string().starts_with("renderD")) {
            continue;
        }
        const int node = ::open(entry->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (node >= 0) {
            ::close(node);
            return true;
        }
    }
    return false;
}

} // namespace qv::shell
