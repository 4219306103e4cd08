/*
 * Pins parse_version_triple and the ordering of VersionTriple. A text is accepted only as three
 * dot-separated decimal fields, each fitting in 64 bits with leading zeros allowed, optionally
 * followed by a suffix that starts with '-' or '+'. Anything else is refused with nullopt: a
 * fourth field, an empty field, a sign, a prefix or surrounding spaces.
 */
#include "core/version_triple.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::inline core {
namespace {

TEST(ParseVersionTriple, ReadsThreeDecimalNumbersBeforeAnySuffix) {
    // 18446744073709551615 is the largest 64-bit unsigned value, so the next case, one above it,
    // must be refused rather than wrap around.
    const std::vector<std::pair<std::string, std::optional<VersionTriple>>> cases = {
        {"1.12.3", VersionTriple{1, 12, 3}},
        {"1.12.3-beta.1", VersionTriple{1, 12, 3}},
        {"1.12.3+build.7", VersionTriple{1, 12, 3}},
        {"1.12.3-", VersionTriple{1, 12, 3}},
        {"0.0.0", VersionTriple{0, 0, 0}},
        {"01.002.3", VersionTriple{1, 2, 3}},
        {"18446744073709551615.0.18446744073709551615",
         VersionTriple{18'446'744'073'709'551'615ULL, 0, 18'446'744'073'709'551'615ULL}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.12", std::nullopt},
        {"1.12.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.12.", std::nullopt},
        {".12.3", std::nullopt},
        {"v1.12.3", std::nullopt},
        {"+1.12.3", std::nullopt},
        {"-1.12.3", std::nullopt},
        {" 1.12.3", std::nullopt},
        {"1.12.3 ", std::nullopt},
        {"1.x.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, triple] : cases) {
        // The text is quoted in the message so that the empty and space-padded cases can be told
        // apart.
        EXPECT_EQ(parse_version_triple(text), triple) << '"' << text << '"';
    }
}

TEST(VersionTriple, ComparesMajorThenMinorThenPatch) {
    EXPECT_LT((VersionTriple{1, 12, 3}), (VersionTriple{1, 13, 0}));
    EXPECT_LT((VersionTriple{1, 99, 99}), (VersionTriple{2, 0, 0}));
    // Fields compare as numbers, not as text, so patch 2 sorts before patch 10.
    EXPECT_LT((VersionTriple{1, 12, 2}), (VersionTriple{1, 12, 10}));
    EXPECT_EQ((VersionTriple{1, 12, 3}), (VersionTriple{1, 12, 3}));
}

} // namespace
} // namespace qv::inline core
