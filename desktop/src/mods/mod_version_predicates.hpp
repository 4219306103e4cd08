#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// A version as its numbers from the left; a missing number counts as 0 when two are compared, so
// 1.20 equals 1.20.0.
using ModVersion = std::vector<std::uint64_t>;

// "1.20.1", " 1.20.1-pre2 " and "1.20.1+build.5" read as 1.20.1. Nothing when a piece between
// the dots is not an unsigned decimal number (one leading "+" accepted) that fits in 64 bits.
std::optional<ModVersion> parse_version(std::string_view text);

// Whether the Minecraft version predicates of a fabric.mod.json accept `minecraft`: one
// alternative (the texts, each split at "||") whose white-space separated tokens all hold. A
// token that cannot be read leaves its alternative undecided, and when no alternative holds, one
// undecided alternative is enough: the mod has the benefit of the doubt.
bool minecraft_predicates_met(const std::vector<std::string>& predicates,
                              const ModVersion& minecraft);

} // namespace qv::game
