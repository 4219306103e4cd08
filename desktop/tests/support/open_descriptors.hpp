#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace qv::testing_support {

// How many descriptors this process holds open right now.
inline std::size_t open_descriptor_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

} // namespace qv::testing_support
