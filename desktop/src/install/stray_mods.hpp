#pragma once

#include "core/expected.hpp"

#include <filesystem>
#include <span>
#include <string>

namespace qv::game {

// Deletes, depth first, every jar under `folder` that the modpack does not carry: a jar is kept
// only when it lies directly in `root` under one of `kept_names` exactly (a UTF-8 name). Files
// of other kinds are kept; links are never followed, and a link named like a jar is removed
// itself. A folder that cannot be listed is left as it is. The error is the first one met while
// listing or deleting, as "{path} : {reason}".
qv::Expected<void, std::string> remove_stray_mods(const std::filesystem::path& root,
                                                  const std::filesystem::path& folder,
                                                  std::span<const std::string> kept_names);

} // namespace qv::game
