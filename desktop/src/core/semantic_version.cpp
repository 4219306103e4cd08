/*
 * Parses version text into a SemanticVersion and orders two versions. Parsing works from the
 * right: it checks and then drops build metadata after the first "+", collects pre-release
 * identifiers after the first "-", and last requires exactly three dot-separated numbers. The
 * helpers in the anonymous namespace do the character, leading-zero and 64-bit checks. Ordering
 * compares the three numbers, then whether a pre-release is present, then the identifiers pair by
 * pair through compare_identifiers.
 */
#include "core/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace qv::inline core {

namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

// "0" passes but "07" is refused. Beyond 2^64-1, from_chars reports an out-of-range error, so
// "18446744073709551616" gives nothing.
std::optional<std::uint64_t> read_number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Always gives at least one part, and empty parts are kept: "1..2" gives "1", "", "2", and "1."
// ends with "". Callers then refuse the empty part. On the last part dot is npos, and substr stops
// at the end of the text.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Without leading zeros, the longer number is the larger one.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        // With equal lengths, character order is numeric order: "12" is below "19".
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        // A numeric identifier ranks below any alphanumeric one: "1" is below "alpha".
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto order =
            std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0) {
        return order;
    }
    // When either list is empty, the bools decide: a release (true) is above a pre-release
    // (false), and two releases are equal.
    if (pre_release.empty() || other.pre_release.empty()) {
        return pre_release.empty() <=> other.pre_release.empty();
    }
    const std::size_t shared = std::min(pre_release.size(), other.pre_release.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const auto order = compare_identifiers(pre_release[i], other.pre_release[i]);
            order != 0) {
            return order;
        }
    }
    // All shared identifiers are equal here, so the longer list wins: 1.0.0-alpha is below
    // 1.0.0-alpha.1.
    return pre_release.size() <=> other.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // "+" is cut off first, so a "-" inside build metadata is never read as a pre-release:
    // "1.0.0+build-7" has none.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = split_dots(text.substr(plus + 1));
        if (!std::ranges::all_of(build, is_identifier)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemanticVersion version;
    // Only the first "-" splits, because identifiers may contain "-": "1.0.0-rc-1" has the one
    // identifier "rc-1".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (const std::string_view identifier : split_dots(text.substr(dash + 1))) {
            // An all-digit identifier must also be a valid number ("01" is refused). An identifier
            // that mixes letters and digits, such as "0a", is allowed.
            if (!is_identifier(identifier) || (is_digits(identifier) && !read_number(identifier))) {
                return std::nullopt;
            }
            version.pre_release.emplace_back(identifier);
        }
        text = text.substr(0, dash);
    }
    const auto numbers = split_dots(text);
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    const auto major = read_number(numbers[0]);
    const auto minor = read_number(numbers[1]);
    const auto patch = read_number(numbers[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

} // namespace qv::inline core
