/*
 * Hands out download attempts so that no two jobs with the same destination run at once. The
 * constructor queues every job as attempt one in fresh_; next takes a due retry, then a released
 * job, then a fresh one, and parks a fresh job in held_ when its destination is already in taken_.
 * succeeded hands a destination on to the next held job, or frees it. The schedule keeps a
 * reference to the caller's job list, which must outlive it.
 */
#include "download/download_schedule.hpp"

#include <algorithm>

namespace qv::game {

DownloadSchedule::DownloadSchedule(const std::vector<const DownloadJob*>& jobs) : jobs_(jobs) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        fresh_.push_back({i, 1});
    }
}

std::optional<DownloadAttempt> DownloadSchedule::next(Clock::time_point now) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        // The first due retry in insertion order wins, not the earliest one.
        if (it->second <= now) {
            const DownloadAttempt attempt = it->first;
            waiting_.erase(it);
            return attempt;
        }
    }
    if (!released_.empty()) {
        const DownloadAttempt attempt = released_.front();
        released_.pop_front();
        return attempt;
    }
    while (!fresh_.empty()) {
        const DownloadAttempt attempt = fresh_.front();
        fresh_.pop_front();
        const std::string_view destination = key(attempt);
        if (taken_.insert(destination).second) {
            return attempt;
        }
        held_[destination].push_back(attempt);
    }
    return std::nullopt;
}

void DownloadSchedule::retry(DownloadAttempt attempt, Clock::time_point at) {
    waiting_.emplace_back(attempt, at);
}

void DownloadSchedule::succeeded(DownloadAttempt attempt) {
    const std::string_view destination = key(attempt);
    auto held = held_.find(destination);
    if (held == held_.end()) {
        taken_.erase(destination);
        return;
    }
    // The destination stays in taken_ for the released job, since released attempts skip the
    // taken_ check in next.
    released_.push_back(held->second.front());
    held->second.pop_front();
    if (held->second.empty()) {
        held_.erase(held);
    }
}

bool DownloadSchedule::drained() const {
    return fresh_.empty() && waiting_.empty() && released_.empty();
}

std::optional<DownloadSchedule::Clock::time_point> DownloadSchedule::next_retry() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [attempt, at] : waiting_) {
        earliest = earliest ? std::min(*earliest, at) : at;
    }
    return earliest;
}

std::string_view DownloadSchedule::key(DownloadAttempt attempt) const {
    return jobs_[attempt.job]->destination.native();
}

} // namespace qv::game
