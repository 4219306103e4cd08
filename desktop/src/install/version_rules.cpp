/*
 * Decides whether a rule list admits an item for a described system and a set of features.
 * rules_allow searches the list from its end for the first rule whose OS and feature conditions
 * both hold, and that rule's action decides. this_os and windows_x64 give the two system
 * descriptions, each built once as a static.
 */
#include "install/version_rules.hpp"

#include <algorithm>

namespace qv::game {

namespace {

bool os_applies(const OsRule& rule, const OsDescription& os) {
    // The name must match exactly. The architecture only has to be one of the system's listed
    // spellings.
    if (rule.name && *rule.name != os.name) {
        return false;
    }
    if (rule.arch &&
        std::ranges::find(os.arches, std::string_view(*rule.arch)) == os.arches.end()) {
        return false;
    }
    // Only the bounds' presence counts: the system's version is never read.
    const auto& range = rule.version_range;
    // A range with only a maximum never matches. Any other range, or none, passes.
    return !(range && range->max && !range->min);
}

bool features_apply(const std::map<std::string, bool>& wanted, const FeatureMap& features) {
    return std::ranges::all_of(wanted, [&features](const auto& entry) {
        const auto found = features.find(entry.first);
        // A feature missing from the map counts as off, so {"x": false} applies with an empty map.
        const bool enabled = found != features.end() && found->second;
        return enabled == entry.second;
    });
}

bool rule_applies(const Rule& rule, const FeatureMap& features, const OsDescription& os) {
    return (!rule.os || os_applies(*rule.os, os)) &&
           (!rule.features || features_apply(*rule.features, features));
}

} // namespace

const OsDescription& this_os() {
#if defined(__x86_64__)
    static const OsDescription os{"linux", {"x86_64", "amd64"}};
#elif defined(__aarch64__)
    static const OsDescription os{"linux", {"aarch64", "arm64"}};
#else
#error "Quorvel Portal runs on x86-64 and arm64 Linux only"
#endif
    return os;
}

const OsDescription& windows_x64() {
    static const OsDescription os{"windows", {"amd64", "x86_64"}};
    return os;
}

bool rules_allow(const std::vector<Rule>& rules, const FeatureMap& features,
                 const OsDescription& os) {
    if (rules.empty()) {
        return true;
    }
    // For the rules [allow, disallow os=windows], Linux matches only the first rule and is
    // allowed, while Windows is stopped by the last rule.
    const auto deciding = std::ranges::find_if(rules.rbegin(), rules.rend(), [&](const Rule& rule) {
        return rule_applies(rule, features, os);
    });
    // No applying rule, or any action other than "allow", leaves the item out.
    return deciding != rules.rend() && deciding->action == "allow";
}

} // namespace qv::game
