#pragma once

#include "download/download_job.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::game {

struct DownloadAttempt {
    std::size_t job = 0; // index in the list being downloaded
    int number = 1;
};

// Which attempt starts next: retries whose wait is over first, then jobs that waited for another
// job with the same destination, then the list in order. A destination stays taken from its
// job's first attempt until that job succeeds.
class DownloadSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    explicit DownloadSchedule(const std::vector<const DownloadJob*>& jobs);

    std::optional<DownloadAttempt> next(Clock::time_point now);
    void retry(DownloadAttempt attempt, Clock::time_point at);
    void succeeded(DownloadAttempt attempt);
    // Nothing left to start (held jobs wait for one in flight).
    bool drained() const;
    std::optional<Clock::time_point> next_retry() const;

  private:
    std::string_view key(DownloadAttempt attempt) const;

    const std::vector<const DownloadJob*>& jobs_;
    std::deque<DownloadAttempt> fresh_;
    std::vector<std::pair<DownloadAttempt, Clock::time_point>> waiting_;
    std::deque<DownloadAttempt> released_;
    // Destinations of jobs in flight or held, naming the jobs' own paths.
    std::set<std::string_view> taken_;
    std::map<std::string_view, std::deque<DownloadAttempt>> held_;
};

} // namespace qv::game
