#include "shell/ready_probe.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace qv::shell {

void note_page_ready() {
    const char* path = std::getenv("QUORVEL_TEST_READY_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ofstream file(path, std::ios::app);
    file << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
}

} // namespace qv::shell
