#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace qv::inline core {

inline constexpr std::string_view app_identifier = "com.quorvel.portal";

// $XDG_DATA_HOME/com.quorvel.portal, or ~/.local/share/com.quorvel.portal when XDG_DATA_HOME is
// unset, empty or relative. Fails (with a text for the logs) when neither it nor HOME is usable.
tl::expected<std::filesystem::path, std::string> resolve_app_data_dir();

} // namespace qv::inline core
