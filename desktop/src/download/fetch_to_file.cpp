/*
 * Drives one attempt at a job into its part file and, for fetch_to_file, into place.
 * fetch_sealed_file checks the names and sends a streaming GET whose head and body go to
 * FileFetch's take_head and take_body. finish then picks the failure, if any, and hands it to the
 * part file's seal. take_head records the status and announced length and opens the part file, so
 * it runs before take_body.
 */
#include "download/fetch_to_file.hpp"

#include "core/files.hpp"

#include <system_error>
#include <utility>

namespace qv::game {

namespace {

// The destination's name and the part file's name each name an entry of the destination's folder,
// nothing above nor beneath it.
bool names_stay_in_folder(const DownloadJob& job, const FetchOptions& options) {
    // Only the final components are checked here; an empty part_name stands for the default name
    // from download_part_path.
    const std::string destination_name = job.destination.filename().native();
    return is_plain_name(destination_name) &&
           is_plain_name(options.part_name.empty()
                             ? download_part_path(job.destination).filename().native()
                             : options.part_name);
}

} // namespace

FileFetch::FileFetch(const DownloadJob& job, FolderCache& folders, FetchOptions options)
    : job_(job), options_(std::move(options)), file_(job, folders, options_.part_name) {}

HttpRequest FileFetch::request() const {
    HttpRequest request = HttpRequest::get(job_.url);
    request.bearer_token = job_.bearer_token;
    return request;
}

bool FileFetch::take_head(const HttpResponseHead& head) {
    status_ = head.status;
    if (!head.is_success()) {
        // The refusal is kept for finish, since the transfer only sees false and stops.
        refusal_ = FetchFailure{.kind = FetchFailure::Kind::refused, .status = head.status};
        return false;
    }
    announced_ = head.headers.content_length();
    // With max_bytes 1000, a Content-Length of 1001 is refused here before any body arrives;
    // without a Content-Length the limit is left to take_body.
    if (announced_ && *announced_ > job_.max_bytes) {
        refusal_ = FetchFailure{.kind = FetchFailure::Kind::announced_too_large,
                                .status = head.status,
                                .bytes = *announced_};
        return false;
    }
    file_.open();
    // A part file that failed to open stops the transfer with no refusal_ set.
    return !file_.broken();
}

bool FileFetch::take_body(std::string_view chunk) {
    // Checked before the bytes are written, so that neither the part file nor the transfer ever
    // goes past the limit.
    if (chunk.size() > job_.max_bytes - received_) {
        refusal_ = FetchFailure{.kind = FetchFailure::Kind::too_large, .status = status_};
        return false;
    }
    // received_ rises only after the check above, so it stays at most max_bytes and the
    // subtraction never wraps: with max 100 and 90 received, a 20-byte chunk is refused.
    received_ += chunk.size();
    file_.write(chunk);
    if (file_.broken()) {
        return false;
    }
    if (options_.on_progress) {
        options_.on_progress(
            {.piece = chunk.size(), .received = received_, .announced = announced_});
    }
    return true;
}

qv::Expected<FetchedFile, FetchFailure>
FileFetch::finish(const qv::Expected<HttpResponseHead, HttpError>& transfer) {
    // A handler's refusal comes first: the transfer error its false return causes is not the
    // cause.
    std::optional<FetchFailure> failure = std::move(refusal_);
    if (!failure && !transfer) {
        failure = FetchFailure{
            .kind = FetchFailure::Kind::transfer, .text = transfer.error().text, .status = status_};
    }
    // Checked only against an announced length: 900 bytes received for a Content-Length of 1000 is
    // incomplete.
    if (!failure && announced_ && received_ != *announced_) {
        failure = FetchFailure{
            .kind = FetchFailure::Kind::incomplete, .status = status_, .bytes = received_};
    }
    return file_.seal(failure, options_.sync);
}

qv::Expected<FetchedFile, FetchFailure>
fetch_sealed_file(const HttpClient& client, const DownloadJob& job,
                  const std::filesystem::path& root, const FetchOptions& options,
                  std::chrono::milliseconds deadline, HttpSpeedFloor floor) {
    if (!names_stay_in_folder(job, options)) {
        return tl::unexpected(
            FetchFailure::of_file(std::make_error_code(std::errc::invalid_argument)));
    }
    // A cache of one: this single attempt writes into a single folder.
    FolderCache folders(root, 1);
    FileFetch fetch(job, folders, options);
    HttpRequest request = fetch.request();
    request.total_timeout = deadline;
    request.speed_floor = floor;
    const auto transfer = client.send_streaming(
        request, [&fetch](const HttpResponseHead& head) { return fetch.take_head(head); },
        [&fetch](std::string_view chunk) { return fetch.take_body(chunk); });
    return fetch.finish(transfer);
}

qv::Expected<void, FetchFailure> fetch_to_file(const HttpClient& client, const DownloadJob& job,
                                               const std::filesystem::path& root,
                                               const FetchOptions& options,
                                               std::chrono::milliseconds deadline,
                                               HttpSpeedFloor floor) {
    auto fetched = fetch_sealed_file(client, job, root, options, deadline, floor);
    if (!fetched) {
        return tl::unexpected(std::move(fetched).error());
    }
    // place receives only the destination's file name, which names_stay_in_folder has already
    // found plain.
    if (const std::error_code error = fetched->place(job.destination.filename().native())) {
        return tl::unexpected(FetchFailure::of_file(error));
    }
    return {};
}

} // namespace qv::game
