#include "download/parallel_downloads.hpp"

#include "core/console_line.hpp"
#include "core/http_transfer.hpp"
#include "download/download_schedule.hpp"
#include "download/fetch_failure_text.hpp"
#include "download/fetch_to_file.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace qv::game {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds retry_step{600};
// Folders kept open between the files written into them: the asset objects alone spread over
// 256 folders.
constexpr std::size_t open_folders = 128;
// Longest wait for network activity before a lane looks at the schedule again.
constexpr std::chrono::milliseconds longest_poll{1000};
constexpr const char* failure_message =
    "Un téléchargement a échoué. Vérifiez votre connexion et réessayez.";

// Why an attempt failed, for the log after the file's address: the job's cap is the size it
// announced, else the one its kind admits.
FetchWords attempt_words(const DownloadJob& job) {
    const bool announced = job.size != 0;
    return {
        .refused = "HTTP {status}",
        .announced_too_large =
            announced
                ? FetchText(
                      "Content-Length {bytes} : réponse plus longue que les {cap_size} annoncés")
                : FetchText(
                      "Content-Length {bytes} : réponse plus longue que les {cap_size} admis"),
        .too_large = announced ? FetchText("réponse plus longue que les {cap_size} annoncés")
                               : FetchText("réponse plus longue que les {cap_size} admis"),
        .incomplete = "réponse coupée après {bytes} octets",
        .unsent = "{text}",
        .interrupted = "{text}",
        .file = "{text}",
        .digest = "empreinte inattendue ({text})",
    };
}

// Network threads. One thread decrypting every transfer is the install's limit on a fast link;
// a few share the transfers, each receiving, decrypting, hashing and writing its own. A lane
// waits on the network as well as it works, so four pay even on few processors: timed side by
// side against one lane per two processors, four were as fast on one processor and faster on
// two, four and six.
constexpr std::size_t lane_count = 4;

MultiHandle new_multi() {
    MultiHandle multi(curl_multi_init());
    if (multi) {
        // Idle connections stay open for the next transfers, a full set for each of a few hosts.
        // libcurl's default follows the number of transfers under way, so between two lists,
        // when one transfer starts alone, it would close all the others.
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS,
                          static_cast<long>(4 * max_parallel_downloads));
    }
    return multi;
}

} // namespace

// The transfers are spread over a few lanes, each a thread with its own multi handle (and so its
// own connections) that takes attempts from the shared schedule while it runs fewer than its
// share of max_parallel_downloads. A lane receives, hashes and writes its bodies itself, and
// settles its attempts. The caller's thread only waits for the list to end.
struct ParallelDownloads::Driver {
    // One attempt, from its start until its file is in place or given up.
    struct Running {
        DownloadAttempt attempt;
        const DownloadJob* job = nullptr;
        EasyHandle easy;
        std::optional<EasyTransfer> transfer;
        std::unique_ptr<FileFetch> fetch;
    };

    struct Lane {
        std::size_t share = 0;
        MultiHandle multi = new_multi();
        std::vector<EasyHandle> idle{};
        std::vector<std::unique_ptr<Running>> running{};
        std::thread thread{};
    };

    Driver(const HttpClient& http, ProgressReporter& reporter, std::filesystem::path root_folder,
           RetryWait wait, EarlyWriteBack* early_write_back)
        : client(http), progress(reporter), folders(std::move(root_folder), open_folders),
          retry_wait(std::move(wait)), write_back(early_write_back) {
        for (std::size_t i = 0; i < lane_count; ++i) {
            auto lane = std::make_unique<Lane>();
            lane->share =
                max_parallel_downloads / lane_count + (i < max_parallel_downloads % lane_count);
            lanes.push_back(std::move(lane));
        }
        // Without a multi handle a lane has nothing to wait on: download_all refuses to run.
        for (auto& lane : lanes) {
            if (lane->multi) {
                lane->thread = std::thread([this, target = lane.get()] { serve(*target); });
            }
        }
    }

    ~Driver() {
        {
            std::scoped_lock lock(mutex);
            stopping = true;
        }
        wake_lanes();
        for (auto& lane : lanes) {
            if (lane->thread.joinable()) {
                lane->thread.join();
            }
        }
    }

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    const HttpClient& client;
    ProgressReporter& progress;
    FolderCache folders;
    RetryWait retry_wait;
    EarlyWriteBack* write_back;
    std::vector<std::unique_ptr<Lane>> lanes{};

    // The list under way, shared by the lanes.
    std::mutex mutex{};
    std::condition_variable list_changed{}; // the caller waits for the end of the list
    const std::vector<const DownloadJob*>* jobs = nullptr; // null between lists
    std::optional<DownloadSchedule> schedule{};
    std::size_t in_flight = 0; // attempts taken from the schedule and not settled
    std::optional<CommandError> error{};
    bool stopping = false;

    void wake_lanes() {
        for (auto& lane : lanes) {
            if (lane->multi) {
                curl_multi_wakeup(lane->multi.get());
            }
        }
    }

    bool list_over() const { return in_flight == 0 && (error || !schedule || schedule->drained()); }

    EasyHandle take_handle(Lane& lane) {
        if (lane.idle.empty()) {
            return EasyHandle(curl_easy_init());
        }
        EasyHandle easy = std::move(lane.idle.back());
        lane.idle.pop_back();
        return easy;
    }

    // Takes the transfer off the lane's multi handle and keeps its handle for the next one.
    static void end_transfer(Lane& lane, Running& run) {
        if (run.transfer) {
            curl_multi_remove_handle(lane.multi.get(), run.easy.get());
            run.transfer.reset();
            lane.idle.push_back(std::move(run.easy));
        }
    }

    // Under the lock, after a failed attempt: plans the retry, or keeps the error that ends the
    // list.
    void failed(DownloadAttempt attempt, const std::string& reason) {
        const DownloadJob& job = *(*jobs)[attempt.job];
        if (attempt.number >= download_attempts) {
            if (!error) {
                error = fail_with_log(failure_message, job.url + " : " + reason);
            }
            return;
        }
        write_console_line("[jeu] ", "tentative " + std::to_string(attempt.number) +
                                         " échouée pour " + job.url + " : " + reason);
        const std::chrono::milliseconds asked = attempt.number * retry_step;
        const std::chrono::milliseconds wait = retry_wait ? retry_wait(asked) : asked;
        schedule->retry({attempt.job, attempt.number + 1}, Clock::now() + wait);
    }

    // An attempt leaves the lane: the schedule learns how it went.
    void settle(DownloadAttempt attempt, const std::optional<std::string>& failure) {
        bool failed_for_good = false;
        bool over = false;
        {
            std::scoped_lock lock(mutex);
            if (!failure) {
                schedule->succeeded(attempt);
            } else {
                failed(attempt, *failure);
                failed_for_good = error.has_value();
            }
            --in_flight;
            over = list_over();
        }
        if (over) {
            list_changed.notify_all();
        }
        if (failed_for_good) {
            wake_lanes(); // they drop their transfers
        }
    }

    // Nothing when the transfer is under way on the lane, else why it could not start.
    std::optional<std::string> start(Lane& lane, DownloadAttempt attempt) {
        const DownloadJob& job = *(*jobs)[attempt.job];
        auto run = std::make_unique<Running>();
        run->attempt = attempt;
        run->job = &job;
        // The lanes' files are flushed together at the end of the install (EarlyWriteBack).
        run->fetch = std::make_unique<FileFetch>(
            job, folders,
            FetchOptions{.sync = false, .on_progress = [this](const FetchProgress& written) {
                             progress.add_done_bytes(written.piece);
                         }});
        run->easy = take_handle(lane);
        if (!run->easy) {
            return "libcurl: no transfer handle";
        }
        FileFetch* fetch = run->fetch.get();
        auto transfer = EasyTransfer::prepare(
            run->easy.get(), client, fetch->request(),
            [fetch](const HttpResponseHead& head) { return fetch->take_head(head); },
            [fetch](std::string_view chunk) { return fetch->take_body(chunk); });
        if (!transfer) {
            lane.idle.push_back(std::move(run->easy));
            return transfer.error().text;
        }
        run->transfer.emplace(*std::move(transfer));
        if (const CURLMcode code = curl_multi_add_handle(lane.multi.get(), run->easy.get());
            code != CURLM_OK) {
            run->transfer.reset();
            lane.idle.push_back(std::move(run->easy));
            return std::string("libcurl: ") + curl_multi_strerror(code);
        }
        lane.running.push_back(std::move(run));
        return std::nullopt;
    }

    // The body has arrived, or the transfer failed: the part file is finished here.
    void transfer_done(Lane& lane, CURL* easy, CURLcode code) {
        const auto found = std::ranges::find_if(
            lane.running, [easy](const auto& run) { return run->easy.get() == easy; });
        std::unique_ptr<Running> run = std::move(*found);
        lane.running.erase(found);
        const auto head = run->transfer->finish(code);
        end_transfer(lane, *run);
        std::optional<std::string> reason;
        if (auto sealed = run->fetch->finish(head); !sealed) {
            reason = fetch_failure_text(sealed.error(), attempt_words(*run->job),
                                        {.cap = run->job->max_bytes});
        } else if (const std::error_code error =
                       sealed->place(run->job->destination.filename().native())) {
            reason = error.message();
        }
        if (reason) {
            progress.subtract_done_bytes(run->fetch->written());
        } else if (write_back != nullptr) {
            write_back->written(run->fetch->written());
        }
        const DownloadAttempt attempt = run->attempt;
        run.reset(); // a failed attempt's part file goes before its retry may start
        settle(attempt, reason);
    }

    // After an error, the lane's transfers are dropped with their part files.
    void drop_running(Lane& lane) {
        if (lane.running.empty()) {
            return;
        }
        const std::size_t dropped = lane.running.size();
        for (auto& run : lane.running) {
            end_transfer(lane, *run);
        }
        lane.running.clear();
        bool over = false;
        {
            std::scoped_lock lock(mutex);
            in_flight -= dropped;
            over = list_over();
        }
        if (over) {
            list_changed.notify_all();
        }
    }

    void serve(Lane& lane) {
        std::vector<DownloadAttempt> starts;
        for (;;) {
            std::optional<Clock::time_point> retry_at;
            bool drop = false;
            {
                std::scoped_lock lock(mutex);
                if (stopping) {
                    break;
                }
                drop = error.has_value();
                if (schedule && !error) {
                    const Clock::time_point now = Clock::now();
                    while (lane.running.size() + starts.size() < lane.share) {
                        const std::optional<DownloadAttempt> next = schedule->next(now);
                        if (!next) {
                            break;
                        }
                        ++in_flight;
                        starts.push_back(*next);
                    }
                    retry_at = schedule->next_retry();
                }
            }
            if (drop) {
                drop_running(lane);
            }
            for (const DownloadAttempt attempt : starts) {
                if (auto failure = start(lane, attempt)) {
                    settle(attempt, failure);
                }
            }
            starts.clear();
            if (!lane.running.empty()) {
                int still_running = 0;
                curl_multi_perform(lane.multi.get(), &still_running);
                int queued = 0;
                bool settled = false;
                while (CURLMsg* message = curl_multi_info_read(lane.multi.get(), &queued)) {
                    if (message->msg == CURLMSG_DONE) {
                        transfer_done(lane, message->easy_handle, message->data.result);
                        settled = true;
                    }
                }
                // A settled attempt frees a slot: fill it before waiting.
                if (settled) {
                    continue;
                }
            }
            auto timeout = longest_poll;
            if (retry_at) {
                timeout = std::clamp(
                    std::chrono::ceil<std::chrono::milliseconds>(*retry_at - Clock::now()),
                    std::chrono::milliseconds(0), longest_poll);
            }
            curl_multi_poll(lane.multi.get(), nullptr, 0, static_cast<int>(timeout.count()),
                            nullptr);
        }
        for (auto& run : lane.running) {
            end_transfer(lane, *run);
        }
        lane.running.clear();
    }

    Result<void> download_all(const std::vector<const DownloadJob*>& list) {
        if (std::ranges::any_of(lanes, [](const auto& lane) { return !lane->multi; })) {
            return tl::unexpected(
                fail_with_log(failure_message, "libcurl: no multi transfer handle"));
        }
        std::unique_lock lock(mutex);
        jobs = &list;
        schedule.emplace(list);
        in_flight = 0;
        error.reset();
        lock.unlock();
        wake_lanes();
        lock.lock();
        list_changed.wait(lock, [this] { return list_over(); });
        Result<void> result;
        if (error) {
            result = tl::unexpected(std::move(*error));
        }
        error.reset();
        schedule.reset();
        jobs = nullptr;
        return result;
    }
};

ParallelDownloads::ParallelDownloads(const HttpClient& client, ProgressReporter& progress,
                                     std::filesystem::path root, RetryWait retry_wait,
                                     EarlyWriteBack* write_back)
    : driver_(std::make_unique<Driver>(client, progress, std::move(root), std::move(retry_wait),
                                       write_back)) {}

ParallelDownloads::~ParallelDownloads() = default;

Result<void> ParallelDownloads::download_all(const std::vector<const DownloadJob*>& jobs) {
    return driver_->download_all(jobs);
}

} // namespace qv::game
