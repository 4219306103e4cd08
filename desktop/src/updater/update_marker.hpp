#pragma once

#include "core/expected.hpp"
#include "updater/update_state.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::updater {

using UpdaterDir = std::optional<std::filesystem::path>;

UpdaterDir updater_dir(Shell& app);
std::string format_utc_datetime(std::uint64_t unix_ms);
void append_update_log(const UpdaterDir& dir, std::string_view text);
void log_update_line(const UpdaterDir& dir, std::string_view text);
[[nodiscard]] std::error_code write_update_marker(const std::filesystem::path& dir,
                                                  const Marker& marker);
void remove_update_marker(const std::filesystem::path& dir);

// Keys in any order, other keys ignored, from/to/startedAt required, reported defaults to false,
// a key given twice is an error.
qv::Expected<Marker, std::string> parse_marker(std::string_view text);
std::string marker_json(const Marker& marker);

} // namespace qv::updater
