#include "install/download_engine.hpp"

#include "core/tasks.hpp"
#include "core/text.hpp"
#include "download/early_write_back.hpp"
#include "game/game_layout.hpp"
#include "install/install_marker.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::game {

namespace {

constexpr float checked_percent_base = 9.0F;
constexpr float checked_percent_step = 1.5F;
constexpr float byte_range_start = 15.0F;
constexpr float byte_range_end = 90.0F;

// The group's jobs without repeats: jobs alike in every field (asset objects sharing a digest)
// are fetched once. Jobs that only share a destination stay, and download one after another.
// The jobs are not copied: a plan may hold tens of thousands.
std::vector<const DownloadJob*> distinct_jobs(const std::vector<DownloadJob>& jobs) {
    std::vector<const DownloadJob*> distinct;
    distinct.reserve(jobs.size());
    std::unordered_map<std::string_view, std::vector<const DownloadJob*>> by_destination;
    by_destination.reserve(jobs.size());
    for (const DownloadJob& job : jobs) {
        auto& seen = by_destination[job.destination.native()];
        if (std::ranges::any_of(seen, [&](const DownloadJob* other) { return *other == job; })) {
            continue;
        }
        seen.push_back(&job);
        distinct.push_back(&job);
    }
    return distinct;
}

// How many checks run at once: one a processor the launcher may run on, within max_parallel_checks.
// A check is a stat, or a digest of a file mostly in memory; more threads than processors only
// contend for them (4,000 stats take five times longer on 64 threads than on 8).
std::size_t check_runners() {
    return std::clamp<std::size_t>(usable_processor_count(), 4, max_parallel_checks);
}

// The jobs whose files must be downloaded, in the order their checks finished.
std::vector<const DownloadJob*> jobs_to_download(const std::vector<const DownloadJob*>& jobs,
                                                 DigestCheck digests) {
    std::vector<const DownloadJob*> pending;
    std::mutex mutex;
    run_parallel(jobs.size(), check_runners(), [&](std::size_t i) {
        if (needs_download(*jobs[i], digests)) {
            std::scoped_lock lock(mutex);
            pending.push_back(jobs[i]);
        }
    });
    return pending;
}

CommandError marker_failure(const std::filesystem::path& game_dir, const std::error_code& error) {
    return fail_with_log(std::string(game_dir_failed),
                         decode_utf8_lossy(install_marker_path(game_dir).native()) + " : " +
                             error.message());
}

} // namespace

Result<void> download_groups(const HttpClient& client, ProgressReporter& progress,
                             const std::filesystem::path& game_dir,
                             const std::array<DownloadGroup, 4>& groups,
                             const RetryWait& retry_wait) {
    const bool interrupted = install_marker_present(game_dir);
    const DigestCheck digests = interrupted ? DigestCheck::every_digest : DigestCheck::sha256_only;
    std::array<std::vector<const DownloadJob*>, 4> pending;
    bool anything_pending = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        pending[g] = jobs_to_download(distinct_jobs(groups[g].jobs), digests);
        std::uint64_t bytes = 0;
        for (const DownloadJob* job : pending[g]) {
            bytes += job->size;
        }
        progress.add_total_bytes(bytes);
        anything_pending = anything_pending || !pending[g].empty();
        progress.set_progress_percent(checked_percent_base +
                                      checked_percent_step * static_cast<float>(g + 1));
    }
    if (!anything_pending && !interrupted) {
        return {};
    }
    if (!interrupted) {
        if (auto error = write_install_marker(game_dir)) {
            return tl::unexpected(marker_failure(game_dir, error));
        }
    }
    if (anything_pending) {
        progress.set_byte_range(byte_range_start, byte_range_end);
        EarlyWriteBack write_back(game_dir);
        ParallelDownloads downloads(client, progress, game_dir, retry_wait, &write_back);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (pending[g].empty()) {
                continue;
            }
            progress.set_progress_label(groups[g].label);
            if (auto done = downloads.download_all(pending[g]); !done) {
                return done;
            }
        }
        // A write error met while the files went to the disk: some may not hold what was checked.
        if (auto error = write_back.finish()) {
            return tl::unexpected(
                fail_with_log(std::string(game_dir_failed),
                              decode_utf8_lossy(game_dir.native()) + " : " + error.message()));
        }
    }
    // Files the interrupted install left are flushed too: they may still be only in memory.
    if (auto error = flush_and_remove_install_marker(game_dir)) {
        return tl::unexpected(marker_failure(game_dir, error));
    }
    return {};
}

} // namespace qv::game
