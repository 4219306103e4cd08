#pragma once

#include "core/expected.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::inline core {

inline constexpr std::string_view app_identifier = "com.quorvel.portal";

// $XDG_DATA_HOME/com.quorvel.portal, or ~/.local/share/com.quorvel.portal when XDG_DATA_HOME is
// unset, empty or relative. Fails (with a text for the logs) when neither it nor HOME is usable.
qv::Expected<std::filesystem::path, std::string> resolve_app_data_dir();

} // namespace qv::inline core
