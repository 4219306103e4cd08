#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "download/download_job.hpp"
#include "download/early_write_back.hpp"
#include "download/progress_reporter.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace qv::game {

// Downloads run at most this many at once.
inline constexpr std::size_t max_parallel_downloads = 12;
inline constexpr int download_attempts = 3;

// How long a download really waits before its next attempt when the engine asks for `asked`
// (600 ms after the first failure, 1,200 ms after the second). Empty: as asked. Tests shorten
// the waits and record what was asked.
using RetryWait = std::function<std::chrono::milliseconds(std::chrono::milliseconds asked)>;

// Downloads lists of jobs on a few network threads that share the transfers, each with its own
// libcurl multi handle; the threads and their connections stay from one list to the next. Each
// body is hashed and written to "<destination>.part" as it arrives, by the thread that receives
// it, then renamed into place once its digest matches, and counted in `write_back` (when given).
// Every destination lies beneath `root`, reached without following links. A reply longer than
// the job's max_bytes (announced or received) fails its attempt at once.
class ParallelDownloads {
  public:
    ParallelDownloads(const HttpClient& client, ProgressReporter& progress,
                      std::filesystem::path root, RetryWait retry_wait,
                      EarlyWriteBack* write_back = nullptr);
    ~ParallelDownloads();
    ParallelDownloads(const ParallelDownloads&) = delete;
    ParallelDownloads& operator=(const ParallelDownloads&) = delete;

    // Every job, at most max_parallel_downloads at once, each in up to three attempts; jobs with
    // the same destination one after another. The first job that fails its last attempt ends the
    // list with its error, and the downloads still running are dropped with their part files.
    Result<void> download_all(const std::vector<const DownloadJob*>& jobs);

  private:
    struct Driver;
    std::unique_ptr<Driver> driver_;
};

} // namespace qv::game
