/*
 * Checks rules_allow against one table of rule lists, run for two system descriptions: 64-bit
 * Windows and the system the tests run on. Small builders make a Rule with an action and,
 * optionally, an OsRule (a name, an arch or a version range) or a wanted-feature map. cases_for
 * fills the table from the description's own name and arch spellings. expect_table then evaluates
 * each row with that description passed explicitly. The last tests pin the two descriptions
 * themselves and the system used when none is passed.
 */
#include "install/version_rules.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

Rule rule(std::string action) {
    // A rule with only an action and no os or features condition; the table expects such a rule to
    // apply on any system.
    return Rule{std::move(action), std::nullopt, std::nullopt};
}

Rule on_system(std::string action, std::string name) {
    Rule made = rule(std::move(action));
    // Only the system name is set, so arch and version range put no condition on the rule.
    made.os = OsRule{std::move(name), std::nullopt, std::nullopt};
    return made;
}

Rule on_arch(std::string arch) {
    Rule made = rule("allow");
    made.os = OsRule{std::nullopt, std::move(arch), std::nullopt};
    return made;
}

// The table expects a range with only a max never to apply, while min alone, both bounds or
// neither do, whatever the strings hold.
Rule in_range(std::optional<std::string> min, std::optional<std::string> max) {
    Rule made = rule("allow");
    made.os = OsRule{std::nullopt, std::nullopt, VersionRange{std::move(min), std::move(max)}};
    return made;
}

Rule wanting(std::map<std::string, bool> features) {
    Rule made = rule("allow");
    made.features = std::move(features);
    return made;
}

// The empty map, as when a launch sets no features at all.
const FeatureMap no_features;

// The three features a launch passes, with only the custom-resolution one chosen by the caller.
FeatureMap launch_features(bool custom_resolution) {
    return {{"has_custom_resolution", custom_resolution},
            {"has_quick_plays_support", false},
            {"is_quick_play_multiplayer", false}};
}

// One row: a label for the failure message, the rules, the features given to rules_allow and the
// expected answer.
struct Case {
    std::string what;
    std::vector<Rule> rules;
    FeatureMap features;
    bool allowed;
};

// The same table for any system: `os` is the system the rules are matched against, `other` the
// name of another one.
std::vector<Case> cases_for(const OsDescription& os, const std::string& other) {
    // An owned copy of the name, so the builders can take it by value and the capitalised variant
    // can be edited.
    const std::string name(os.name);
    std::string capitalised = name;
    // ASCII arithmetic that upper-cases a lowercase first letter: "windows" gives "Windows",
    // "linux" gives "Linux", and the table expects that spelling not to match.
    capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    // The table expects rules read in order, with the last rule that applies deciding. No rules at
    // all means allow, and a list whose rules never apply means refuse. Names, arches and actions
    // match exactly and case-sensitively, and an empty string matches nothing. A wanted feature
    // missing from the map counts as false, and an empty wanted map applies.
    std::vector<Case> cases = {
        {"empty list", {}, no_features, true},
        {"one allow", {rule("allow")}, no_features, true},
        {"allow then refuse here",
         {rule("allow"), on_system("disallow", name)},
         no_features,
         false},
        {"refuse here then allow", {on_system("disallow", name), rule("allow")}, no_features, true},
        {"allow elsewhere", {on_system("allow", other)}, no_features, false},
        {"allow, name in other case", {on_system("allow", capitalised)}, no_features, false},
        {"allow, name empty", {on_system("allow", "")}, no_features, false},
        {"allow then refuse elsewhere",
         {rule("allow"), on_system("disallow", other)},
         no_features,
         true},
        {"allow here then refuse elsewhere",
         {on_system("allow", name), on_system("disallow", other)},
         no_features,
         true},
        {"empty os", {on_system("allow", name)}, no_features, true},
        {"arch unknown", {on_arch("x86")}, no_features, false},
        {"arch in other case", {on_arch("X86_64")}, no_features, false},
        {"arch empty", {on_arch("")}, no_features, false},
        {"only max", {in_range(std::nullopt, "10.0")}, no_features, false},
        {"only min", {in_range("whatever", std::nullopt)}, no_features, true},
        {"min and max", {in_range("", "")}, no_features, true},
        {"empty range", {in_range(std::nullopt, std::nullopt)}, no_features, true},
        {"no features, one wanted", {wanting({{"is_demo_user", true}})}, no_features, false},
        {"no features, all unwanted",
         {wanting({{"is_demo_user", false}, {"has_custom_resolution", false}})},
         no_features,
         true},
        {"empty features wanted", {wanting({})}, no_features, true},
        {"resolution wanted and on",
         {wanting({{"has_custom_resolution", true}})},
         launch_features(true),
         true},
        {"resolution wanted and off",
         {wanting({{"has_custom_resolution", true}})},
         launch_features(false),
         false},
        {"resolution unwanted and off",
         {wanting({{"has_custom_resolution", false}})},
         launch_features(false),
         true},
        {"action in other case", {rule("Allow")}, no_features, false},
        {"empty action", {rule("")}, no_features, false},
        {"refusal decides before allow", {rule("allow"), rule("disallow")}, no_features, false},
        {"last applying rule wins",
         {rule("disallow"), on_system("allow", name), on_arch("x86")},
         no_features,
         true},
    };
    // Each spelling the description lists for its architecture must match on its own.
    for (const std::string_view arch : os.arches) {
        cases.push_back(
            {"arch " + std::string(arch), {on_arch(std::string(arch))}, no_features, true});
    }
    // Name and arch in one OsRule must both hold: the right name with a wrong arch makes the rule
    // not apply.
    Rule both = on_system("allow", name);
    both.os->arch = "x86";
    cases.push_back({"name fits, arch does not", {both}, no_features, false});
    // A system condition and a feature condition in one rule must both hold; no_features lacks the
    // wanted feature, so this rule does not apply with it.
    Rule launch_only = on_system("allow", name);
    launch_only.features = std::map<std::string, bool>{{"has_custom_resolution", true}};
    cases.push_back({"system fits, feature does not", {launch_only}, no_features, false});
    cases.push_back({"system and feature fit", {launch_only}, launch_features(true), true});
    return cases;
}

void expect_table(const OsDescription& os, const std::string& other) {
    for (const Case& c : cases_for(os, other)) {
        // The description is passed explicitly, so the Windows table runs on any host; the
        // streamed text names the system and the row when a check fails.
        EXPECT_EQ(rules_allow(c.rules, c.features, os), c.allowed) << os.name << ": " << c.what;
    }
}

TEST(VersionRulesTest, WindowsTable) {
    expect_table(windows_x64(), "linux");
}

TEST(VersionRulesTest, LinuxTable) {
    // this_os() is expected to describe Linux, so windows serves as the other name.
    expect_table(this_os(), "windows");
    // The default system is this one.
    EXPECT_FALSE(rules_allow({on_system("allow", "windows")}, no_features));
    EXPECT_TRUE(rules_allow({on_system("allow", "linux")}, no_features));
}

TEST(VersionRulesTest, SystemDescriptions) {
    EXPECT_EQ(windows_x64().name, "windows");
    EXPECT_EQ(windows_x64().arches, (std::vector<std::string_view>{"amd64", "x86_64"}));
    EXPECT_EQ(this_os().name, "linux");
#if defined(__x86_64__)
    // The order of the spellings is checked as well as their set.
    EXPECT_EQ(this_os().arches, (std::vector<std::string_view>{"x86_64", "amd64"}));
#elif defined(__aarch64__)
    EXPECT_EQ(this_os().arches, (std::vector<std::string_view>{"aarch64", "arm64"}));
#endif
    // Arm spellings do not name 64-bit Windows.
    EXPECT_FALSE(rules_allow({on_arch("aarch64")}, no_features, windows_x64()));
}

} // namespace
} // namespace qv::game
