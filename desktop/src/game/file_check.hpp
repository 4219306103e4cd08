#pragma once

#include "game/download_job.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace qv {

// The job back when its destination must be downloaded (missing, unreadable, another length than
// the known size, or a SHA-256 file whose digest differs); nothing when the file is good. Files
// checked by SHA-1 are trusted on their length alone. Blocks on the disk.
std::optional<DownloadJob> is_up_to_date(const DownloadJob& job);

// The SHA-256 digest of a file, in lower-case hexadecimal, or the open or read error's text.
tl::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);

// Digests compared ignoring ASCII case; different lengths differ.
bool same_digest(std::string_view computed, std::string_view expected);

} // namespace qv
