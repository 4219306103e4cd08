#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {

// The few keys of a Fabric mod's fabric.mod.json that the launcher uses.
struct FabricModMeta {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> version{};
    // The keys of "depends" other than java, fabricloader and minecraft, in byte order.
    std::vector<std::string> required_ids{};
    // The other ids the mod answers to.
    std::vector<std::string> provides{};
    // The Minecraft version predicates of "depends"; never an empty list.
    std::optional<std::vector<std::string>> minecraft{};

    bool operator==(const FabricModMeta&) const = default;
};

// The metadata of the jar at `file` (enabled, disabled or any file). Never fails: a file that is
// not a readable jar with a sound fabric.mod.json at its root, at most 1 MiB, gives the empty
// record.
FabricModMeta read_fabric_mod_meta(const std::filesystem::path& file);

} // namespace qv::game
