/*
 * Tests parse_semantic_version: which texts it refuses, that parsed versions compare in precedence
 * order, and that build metadata after '+' plays no part in equality.
 */
#include "core/semantic_version.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(SemanticVersion, RefusesTextsThatAreNoVersion) {
    // The refusals cover two or four numeric parts, a leading zero in a number or in a numeric
    // pre-release part, an empty pre-release or build part, an empty identifier between dots, an
    // underscore, a leading letter or space, a non-numeric part, and a major part one above the
    // u64 maximum.
    for (const char* text :
         {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+", "1.2.3-a_b",
          "v1.2.3", "1.2.x", " 1.2.3", "18446744073709551616.0.0"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << text;
    }
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each version is below the next one.
    const std::vector<std::string> ascending = {"1.0.0-alpha",
                                                "1.0.0-alpha.1",
                                                "1.0.0-alpha.beta",
                                                "1.0.0-beta",
                                                "1.0.0-beta.2",
                                                "1.0.0-beta.11",
                                                "1.0.0-rc.1",
                                                "1.0.0",
                                                "1.9.0",
                                                "1.10.0",
                                                "1.12.3",
                                                "1.12.10",
                                                "2.0.0",
                                                "18446744073709551615.0.0"};
    // Each adjacent pair is checked both ways, so < and > must agree. Numbers compare as numbers
    // (9 < 10, 2 < 11), fewer pre-release identifiers sort first when the rest are equal, and a
    // pre-release sorts below its release.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        const auto lower = parse_semantic_version(ascending[i]);
        const auto higher = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(*higher, *lower) << ascending[i + 1] << " > " << ascending[i];
    }
}

TEST(SemanticVersion, BuildMetadataTakesNoPartInTheOrder) {
    // Equal even though the texts differ, so equality must drop the part after '+'.
    EXPECT_EQ(*parse_semantic_version("1.12.3+linux.7"), *parse_semantic_version("1.12.3"));
    EXPECT_EQ(*parse_semantic_version("1.12.3-rc.1+b"), *parse_semantic_version("1.12.3-rc.1"));
}

} // namespace
} // namespace qv
