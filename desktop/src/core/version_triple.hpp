#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::inline core {

struct VersionTriple {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    auto operator<=>(const VersionTriple&) const = default;
};

// "1.12.3", "1.12.3-beta.1" and "1.12.3+build" give 1.12.3; anything not made of exactly three
// decimal numbers gives nothing.
std::optional<VersionTriple> parse_version_triple(std::string_view version);

} // namespace qv::inline core
