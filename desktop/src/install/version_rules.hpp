#pragma once

#include "install/publisher_metadata.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// The system that rule lists are matched against.
struct OsDescription {
    std::string_view name;                // "linux", "windows", "osx"
    std::vector<std::string_view> arches; // every "arch" text that names this machine
};

// Linux on this machine's architecture.
const OsDescription& this_os();
// 64-bit Windows, as the publisher's documents describe it.
const OsDescription& windows_x64();

using FeatureMap = std::map<std::string, bool, std::less<>>;

// Whether a rule list lets its item in: an empty list does; otherwise the last rule that applies
// decides, and none applying leaves the item out.
bool rules_allow(const std::vector<Rule>& rules, const FeatureMap& features,
                 const OsDescription& os = this_os());

} // namespace qv::game
