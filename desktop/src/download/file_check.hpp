#pragma once

#include "core/crypto.hpp"
#include "core/expected.hpp"
#include "download/download_job.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::game {

// Which digests the up-to-date check computes.
enum class DigestCheck : std::uint8_t {
    // SHA-256 and SHA-512 files only; files checked by SHA-1 are trusted on their length: the
    // usual check.
    sha256_only,
    // Every file with a digest: after an interrupted install, a file may have its full length
    // without its content having reached the disk.
    every_digest,
};

// The digest that verifies a file of `hash`; none when it has no digest.
std::optional<DigestKind> digest_kind(const ExpectedHash& hash);

// True when the job's destination must be downloaded (missing, a link or anything but a plain
// file, unreadable, another length than the known size, or a digest computed under `check` that
// differs); false when the file is good. Blocks on the disk.
bool needs_download(const DownloadJob& job, DigestCheck check);

// The digest of a regular file reached without a link, in lower-case hexadecimal, or the open or
// read error's text. The file is read in 64 KiB pieces, never whole.
qv::Expected<std::string, std::string> file_digest_hex(const std::filesystem::path& path,
                                                       DigestKind kind);

// Digests compared ignoring ASCII case; different lengths differ.
bool same_digest(std::string_view computed, std::string_view expected);

} // namespace qv::game
