#include "game/parallel_downloads.hpp"

#include "core/console_line.hpp"
#include "core/http_status.hpp"
#include "core/http_transfer.hpp"
#include "game/download_schedule.hpp"
#include "game/part_file.hpp"
#include "game/sink_workers.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace qv::game {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds retry_step{600};
// Longest wait for network activity before the loop looks at its retry timers again.
constexpr std::chrono::milliseconds longest_poll{1000};
// libcurl's receive buffer: larger pieces mean fewer callbacks, writes and hash updates.
constexpr long receive_buffer_size = 256 * 1024;
// The loop hands the body to the sink threads in pieces of this size (libcurl's are 16 KiB).
constexpr std::size_t sink_piece_size = 256 * 1024;
// Received bytes waiting for a sink thread, at most (about).
constexpr std::size_t sink_byte_cap = 16 * 1024 * 1024;
constexpr const char* failure_message =
    "Un téléchargement a échoué. Vérifiez votre connexion et réessayez.";

// Why an attempt whose reply goes past the job's byte limit failed.
std::string longer_than_accepted(const DownloadJob& job) {
    return "réponse plus longue que les " + std::to_string(job.max_bytes) +
           (job.size != 0 ? " octets annoncés" : " octets admis");
}

// Hashing and writing take a few cores beside the loop's.
std::size_t sink_threads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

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

struct ParallelDownloads::Driver {
    // One attempt: its transfer on the multi handle until the body has arrived, then its part
    // file until a sink thread has finished it.
    struct Running {
        DownloadAttempt attempt;
        const DownloadJob* job = nullptr;
        std::size_t sink = 0;
        EasyHandle easy;
        std::optional<EasyTransfer> transfer;
        std::optional<std::string> refusal; // why the loop stopped the transfer
        std::unique_ptr<PartFile> file;
        std::uint64_t body_bytes = 0; // received in this attempt
        std::string received;         // body bytes not yet handed to the sink thread
    };
    struct Outcome {
        Running* run = nullptr;
        std::optional<std::string> failure;
    };

    Driver(const HttpClient& http, ProgressReporter& reporter, std::filesystem::path root_folder,
           RetryWait wait)
        : client(http), progress(reporter), root(std::move(root_folder)),
          retry_wait(std::move(wait)) {}

    const HttpClient& client;
    ProgressReporter& progress;
    const std::filesystem::path root;
    RetryWait retry_wait;
    MultiHandle multi = new_multi();
    std::vector<EasyHandle> idle{};
    std::vector<std::unique_ptr<Running>> running{};
    std::size_t next_sink = 0;
    SinkWorkers sinks{sink_threads(), sink_byte_cap};
    std::mutex outcomes_mutex{};
    std::vector<Outcome> outcomes{};

    EasyHandle take_handle() {
        if (idle.empty()) {
            return EasyHandle(curl_easy_init());
        }
        EasyHandle easy = std::move(idle.back());
        idle.pop_back();
        return easy;
    }

    // Takes the transfer off the multi handle and keeps its handle for the next one.
    void end_transfer(Running& run) {
        if (run.transfer) {
            curl_multi_remove_handle(multi.get(), run.easy.get());
            run.transfer.reset();
            idle.push_back(std::move(run.easy));
        }
    }

    // After a failed attempt: the error that ends the list, or nothing when a retry is planned.
    std::optional<CommandError> failed(const DownloadJob& job, DownloadAttempt attempt,
                                       const std::string& reason, DownloadSchedule& schedule) {
        if (attempt.number >= download_attempts) {
            return fail_with_log(failure_message, job.url + " : " + reason);
        }
        write_console_line("[jeu] ", "tentative " + std::to_string(attempt.number) +
                                         " échouée pour " + job.url + " : " + reason);
        const std::chrono::milliseconds asked = attempt.number * retry_step;
        const std::chrono::milliseconds wait = retry_wait ? retry_wait(asked) : asked;
        schedule.retry({attempt.job, attempt.number + 1}, Clock::now() + wait);
        return std::nullopt;
    }

    bool take_head(Running& run, const HttpResponseHead& head) {
        if (!head.is_success()) {
            run.refusal = "HTTP " + status_text(head.status);
            return false;
        }
        if (const auto length = head.headers.content_length();
            length && *length > run.job->max_bytes) {
            run.refusal = "Content-Length " + std::to_string(*length) + " : " +
                          longer_than_accepted(*run.job);
            return false;
        }
        PartFile* file = run.file.get();
        sinks.post(run.sink, 0, [file] { file->open(); });
        return true;
    }

    bool take_body(Running& run, std::string_view chunk) {
        if (run.file->broken()) {
            return false;
        }
        // Checked here, before the bytes go to a sink thread, so that neither the part file nor
        // the transfer ever goes past the limit.
        if (chunk.size() > run.job->max_bytes - run.body_bytes) {
            run.refusal = longer_than_accepted(*run.job);
            return false;
        }
        run.body_bytes += chunk.size();
        if (run.received.empty()) {
            run.received.reserve(sink_piece_size);
        }
        run.received.append(chunk);
        if (run.received.size() >= sink_piece_size) {
            hand_over(run);
        }
        return true;
    }

    void hand_over(Running& run) {
        if (run.received.empty()) {
            return;
        }
        PartFile* file = run.file.get();
        const std::size_t size = run.received.size();
        sinks.post(run.sink, size,
                   [file, bytes = std::exchange(run.received, {})] { file->write(bytes); });
    }

    std::optional<CommandError> start(const DownloadJob& job, DownloadAttempt attempt,
                                      DownloadSchedule& schedule) {
        auto run = std::make_unique<Running>();
        run->attempt = attempt;
        run->job = &job;
        run->sink = next_sink++ % sinks.size();
        run->file = std::make_unique<PartFile>(job, root, progress);
        run->easy = take_handle();
        if (!run->easy) {
            return failed(job, attempt, "libcurl: no transfer handle", schedule);
        }
        HttpRequest request = HttpRequest::get(job.url);
        request.bearer_token = job.bearer_token;
        Running* self = run.get();
        auto transfer = EasyTransfer::prepare(
            run->easy.get(), client, std::move(request),
            [this, self](const HttpResponseHead& head) { return take_head(*self, head); },
            [this, self](std::string_view chunk) { return take_body(*self, chunk); });
        if (!transfer) {
            idle.push_back(std::move(run->easy));
            return failed(job, attempt, transfer.error().text, schedule);
        }
        run->transfer.emplace(*std::move(transfer));
        curl_easy_setopt(run->easy.get(), CURLOPT_BUFFERSIZE, receive_buffer_size);
        if (const CURLMcode code = curl_multi_add_handle(multi.get(), run->easy.get());
            code != CURLM_OK) {
            run->transfer.reset();
            idle.push_back(std::move(run->easy));
            return failed(job, attempt, std::string("libcurl: ") + curl_multi_strerror(code),
                          schedule);
        }
        running.push_back(std::move(run));
        return std::nullopt;
    }

    // The body has arrived (or the transfer failed): the part file is finished on its sink
    // thread, which reports back to the loop.
    void transfer_done(CURL* easy, CURLcode code) {
        const auto found = std::ranges::find_if(
            running, [easy](const auto& run) { return run->easy.get() == easy; });
        Running& run = **found;
        auto head = run.transfer->finish(code);
        std::optional<std::string> failure = std::move(run.refusal);
        if (!failure && !head) {
            failure = std::move(head.error().text);
        }
        end_transfer(run);
        hand_over(run);
        Running* self = &run;
        sinks.post(run.sink, 0, [this, self, failure = std::move(failure)] {
            std::optional<std::string> reason = self->file->finish(failure);
            {
                std::scoped_lock lock(outcomes_mutex);
                outcomes.push_back({self, std::move(reason)});
            }
            curl_multi_wakeup(multi.get());
        });
    }

    // Files finished by the sink threads; true when one was.
    tl::expected<bool, CommandError> settle(const std::vector<DownloadJob>& jobs,
                                            DownloadSchedule& schedule) {
        std::vector<Outcome> settled;
        {
            std::scoped_lock lock(outcomes_mutex);
            settled.swap(outcomes);
        }
        for (Outcome& outcome : settled) {
            const auto found = std::ranges::find_if(
                running, [&](const auto& run) { return run.get() == outcome.run; });
            std::unique_ptr<Running> run = std::move(*found);
            running.erase(found);
            const DownloadAttempt attempt = run->attempt;
            if (!outcome.failure) {
                schedule.succeeded(attempt);
                continue;
            }
            progress.subtract_done_bytes(run->file->counted());
            run.reset();
            if (auto error = failed(jobs[attempt.job], attempt, *outcome.failure, schedule)) {
                return tl::unexpected(std::move(*error));
            }
        }
        return !settled.empty();
    }

    // Leaves the list: transfers dropped, sink threads done, part files removed.
    void drop_running() {
        for (auto& run : running) {
            end_transfer(*run);
        }
        sinks.wait_idle();
        outcomes.clear();
        running.clear();
    }

    Result<void> download_all(const std::vector<DownloadJob>& jobs) {
        if (!multi) {
            return tl::unexpected(
                fail_with_log(failure_message, "libcurl: no multi transfer handle"));
        }
        struct DropOnExit {
            Driver& driver;
            ~DropOnExit() { driver.drop_running(); }
        } drop_on_exit{*this};
        DownloadSchedule schedule(jobs);
        for (;;) {
            const Clock::time_point now = Clock::now();
            while (running.size() < max_parallel_downloads) {
                const std::optional<DownloadAttempt> next = schedule.next(now);
                if (!next) {
                    break;
                }
                if (auto error = start(jobs[next->job], *next, schedule)) {
                    return tl::unexpected(std::move(*error));
                }
            }
            const std::optional<Clock::time_point> retry_at = schedule.next_retry();
            if (running.empty()) {
                if (schedule.drained()) {
                    return {};
                }
                if (retry_at) {
                    std::this_thread::sleep_until(*retry_at);
                }
                continue;
            }
            int still_running = 0;
            curl_multi_perform(multi.get(), &still_running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    transfer_done(message->easy_handle, message->data.result);
                }
            }
            auto settled = settle(jobs, schedule);
            if (!settled) {
                return tl::unexpected(std::move(settled.error()));
            }
            // A settled file frees a slot: fill it before waiting. A sink thread that settles one
            // meanwhile wakes the wait.
            if (!*settled) {
                auto timeout = longest_poll;
                if (retry_at) {
                    timeout = std::clamp(
                        std::chrono::ceil<std::chrono::milliseconds>(*retry_at - Clock::now()),
                        std::chrono::milliseconds(0), longest_poll);
                }
                curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(timeout.count()),
                                nullptr);
            }
        }
    }
};

ParallelDownloads::ParallelDownloads(const HttpClient& client, ProgressReporter& progress,
                                     std::filesystem::path root, RetryWait retry_wait)
    : driver_(std::make_unique<Driver>(client, progress, std::move(root), std::move(retry_wait))) {}

ParallelDownloads::~ParallelDownloads() = default;

Result<void> ParallelDownloads::download_all(const std::vector<DownloadJob>& jobs) {
    return driver_->download_all(jobs);
}

} // namespace qv::game
