/*
 * Reads "major.minor.patch", ignoring any suffix that starts with "-" or "+", and gives nothing
 * unless there are exactly two dots and parse_u64 accepts all three parts.
 */
#include "core/version_triple.hpp"

#include "core/text.hpp"

namespace qv::inline core {

std::optional<VersionTriple> parse_version_triple(std::string_view version) {
    // With neither character present, find_first_of returns npos and the whole string is kept.
    // "1.2.3-rc.1" keeps "1.2.3", but "1.2-rc.3" keeps "1.2" and fails.
    const std::string_view core = version.substr(0, version.find_first_of("-+"));
    const std::size_t first_dot = core.find('.');
    if (first_dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second_dot = core.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos ||
        core.find('.', second_dot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = parse_u64(core.substr(0, first_dot));
    const auto minor = parse_u64(core.substr(first_dot + 1, second_dot - first_dot - 1));
    const auto patch = parse_u64(core.substr(second_dot + 1));
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    return VersionTriple{*major, *minor, *patch};
}

} // namespace qv::inline core
