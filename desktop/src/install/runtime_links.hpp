#pragma once

#include "core/command_error.hpp"
#include "install/publisher_metadata.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// Whether the runtime path with these parts is a link.
using IsRuntimeLink = std::function<bool(const std::vector<std::string>& parts)>;

// The parts of the place that a runtime link at `link_parts` names, resolved from the link's
// folder the way the system does: nothing unless it lies strictly inside the runtime folder and
// no step on the way, nor the place itself, is a link.
std::optional<std::vector<std::string>>
resolve_runtime_link(const std::vector<std::string>& link_parts, std::string_view target,
                     const IsRuntimeLink& is_link);

// The paths of the manifest's links, as joined parts.
std::vector<std::vector<std::string>>
runtime_link_paths(const std::map<std::string, RuntimeFile>& files);

// Refuses, with "Un fichier du jeu a un chemin invalide.", a runtime manifest that could lead a
// write out of its folder: a path refused by join_game_relative_path, an entry below one of the
// manifest's links, or a link whose target leaves the folder or goes through another link.
Result<void> check_runtime_links(const std::map<std::string, RuntimeFile>& files);

} // namespace qv::game
