#include "mods/mod_version_predicates.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

TEST(ModVersion, ReadsTheNumbersBeforeAnyPreReleaseOrBuildPart) {
    struct Case {
        std::string text;
        std::optional<ModVersion> version;
    };
    const std::vector<Case> cases = {
        {"1.20.1", ModVersion{1, 20, 1}},
        {" 1.20.1\t", ModVersion{1, 20, 1}},
        {"\u00A01.20\u2003", ModVersion{1, 20}},
        {"1.20.1-pre2", ModVersion{1, 20, 1}},
        {"1.20.1+build.5", ModVersion{1, 20, 1}},
        {"1.20-rc.1", ModVersion{1, 20}},
        {"1.20.1-rc1", ModVersion{1, 20, 1}},
        {"7", ModVersion{7}},
        {"18446744073709551615.0", ModVersion{18446744073709551615ULL, 0}},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.20.", std::nullopt},
        {".1", std::nullopt},
        {"1.2a", std::nullopt},
        {"1. 2", std::nullopt},
        {"abc", std::nullopt},
        {"1.x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_version(c.text), c.version) << '"' << c.text << '"';
    }
}

struct PredicateCase {
    std::vector<std::string> predicates;
    std::string minecraft;
    bool met;
};

void expect_cases(const std::vector<PredicateCase>& cases) {
    for (const PredicateCase& c : cases) {
        std::string shown;
        for (const std::string& predicate : c.predicates) {
            shown += '[' + predicate + ']';
        }
        const auto minecraft = parse_version(c.minecraft);
        ASSERT_TRUE(minecraft) << c.minecraft;
        EXPECT_EQ(minecraft_predicates_met(c.predicates, *minecraft), c.met)
            << shown << " against " << c.minecraft;
    }
}

TEST(MinecraftPredicates, ComparisonOperators) {
    expect_cases({
        {{">=1.20 <1.21"}, "1.20.1", true},
        {{">=1.20 <1.21"}, "1.21", false},
        {{">=1.20 <1.21"}, "1.19.4", false},
        {{">1.20"}, "1.20.0", false},
        {{">1.20"}, "1.20.1", true},
        {{"<1.20.1"}, "1.20", true},
        {{"<=1.20.1"}, "1.20.1", true},
        {{"<=1.20.1"}, "1.20.2", false},
        {{"=1.20.1"}, "1.20.1", true},
        {{"=1.20.1"}, "1.20.2", false},
        // Missing numbers count as 0.
        {{"1.20"}, "1.20.0", true},
        {{"1.20"}, "1.20", true},
        {{"1.20"}, "1.20.1", false},
        {{"1.20.0.0"}, "1.20", true},
        // The pre-release part of a predicate is dropped.
        {{"1.20-rc.1"}, "1.20", true},
        {{"1.20.1"}, "1.20.1", true},
    });
}

TEST(MinecraftPredicates, CaretAndTildeRanges) {
    expect_cases({
        {{"^1.19"}, "1.20.1", true},
        {{"^1.20.1"}, "1.99", true},
        {{"^1.20.1"}, "2", false},
        {{"^1.20.1"}, "1.20.0", false},
        {{"~1.19"}, "1.20.1", false},
        {{"~1.19"}, "1.19.4", true},
        {{"~1.20"}, "1.20.1", true},
        {{"~1.20.1"}, "1.20.9", true},
        {{"~1.20.1"}, "1.21", false},
        {{"~1.20.1"}, "1.20.0", false},
        // One number: below the next major.
        {{"~1"}, "1.99", true},
        {{"~1"}, "2.0", false},
        // The bounds never overflow.
        {{"^18446744073709551615"}, "18446744073709551615.7", true},
        {{"~1.18446744073709551615"}, "1.18446744073709551615.3", true},
    });
}

TEST(MinecraftPredicates, Wildcards) {
    expect_cases({
        {{"*"}, "1.20.1", true},
        {{"x"}, "0.1", true},
        {{"X"}, "0.1", true},
        {{"1.20.x"}, "1.20.1", true},
        {{"1.20.x"}, "1.21", false},
        {{"1.20.*"}, "1.20", true},
        {{"1.X"}, "1.20.1", true},
        // The operator does not change a wildcard's meaning.
        {{"=1.20.x"}, "1.20.4", true},
        {{">=1.20.x"}, "1.21", false},
        {{"<1.20.x"}, "1.20.4", true},
        {{"x.5"}, "9.1", true},
        {{"1.x.5"}, "1.3.0", true},
        {{"2.x"}, "1.20.1", false},
        {{"+1.x"}, "1.20.1", true},
    });
}

TEST(MinecraftPredicates, AlternativesAndUnreadableTokens) {
    expect_cases({
        // The version problem is listed only when no alternative is met.
        {{"1.19.4", "1.19.x"}, "1.20.1", false},
        {{"1.19.4", "1.20.x"}, "1.20.1", true},
        {{"1.19.4 || 1.20.1"}, "1.20.1", true},
        {{"1.19.4||1.20.1"}, "1.20.1", true},
        {{"1.19.4 || 1.19.3"}, "1.20.1", false},
        // A trailing "||" leaves an empty alternative, which is met.
        {{"1.19.4 ||"}, "1.20.1", true},
        {{"||1.19.4"}, "1.20.1", true},
        {{""}, "1.20.1", true},
        {{"   "}, "1.20.1", true},
        // ">= 1.20": the bare operator is unreadable, so the alternative is undecided and the mod
        // has the benefit of the doubt.
        {{">= 1.20"}, "1.21", true},
        {{"letters"}, "1.20.1", true},
        {{"1.20.a.x"}, "1.20.1", true},
        // One undecided alternative is enough when none is met, whatever the others, in the
        // same text or another.
        {{"letters || 1.19"}, "1.20.1", true},
        {{"1.19", "letters"}, "1.20.1", true},
        // A token that fails beside an unreadable one leaves its alternative undecided.
        {{"letters 1.19"}, "1.20.1", true},
        // Tokens are separated by any Unicode white space.
        {{">=1.20\u3000<1.21"}, "1.20.1", true},
        {{">=1.20\u3000<1.21"}, "1.21", false},
        {{"\t>=1.20\n<1.21 "}, "1.22", false},
    });
}

} // namespace
} // namespace qv::game
