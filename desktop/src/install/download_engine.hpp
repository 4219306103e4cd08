#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "download/download_job.hpp"
#include "download/file_check.hpp"
#include "download/parallel_downloads.hpp"
#include "download/progress_reporter.hpp"

#include <array>
#include <cstddef>
#include <filesystem>

namespace qv::game {

// Up-to-date checks run at most this many at once.
inline constexpr std::size_t max_parallel_checks = 64;

// Brings every job's destination to the expected file: checks all groups first (how many bytes
// are missing), then downloads group by group under the group's label, each file into
// "<destination>.part", its digest computed as it arrives, renamed into place once it matches.
// Two jobs with the same destination never download at once. Stops at the first download that
// fails three times; the files already in place stay. Every destination lies beneath `game_dir`.
// The files go to the disk while the downloads run (EarlyWriteBack) and are flushed together at
// the end: until then the install marker stays in `game_dir`, and while it is there the check
// computes every digest, SHA-1 ones included. Blocks: run it inside the install task.
Result<void> download_groups(const HttpClient& client, ProgressReporter& progress,
                             const std::filesystem::path& game_dir,
                             const std::array<DownloadGroup, 4>& groups,
                             const RetryWait& retry_wait = {});

} // namespace qv::game
