#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {

// A Semantic Versioning 2.0.0 version: MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+", which takes no part in the order.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // the dot-separated identifiers

    // Precedence: the three numbers, then a version without pre-release above one with, then the
    // identifiers one by one (numeric ones by value and below alphanumeric ones, others in ASCII
    // order), a shorter list below a longer one that it begins.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const {
        return (*this <=> other) == std::strong_ordering::equal;
    }
};

// Nothing for a text that is not a version of that form (leading zeros, empty identifiers,
// characters outside [0-9A-Za-z-], numbers beyond 64 bits).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

} // namespace qv::inline core
