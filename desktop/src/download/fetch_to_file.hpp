#pragma once

#include "core/expected.hpp"
#include "core/http.hpp"
#include "download/download_job.hpp"
#include "download/folder_cache.hpp"
#include "download/part_file.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::game {

// A fetch ends as failed past this time, or when slower than the floor.
inline constexpr std::chrono::milliseconds fetch_deadline = std::chrono::minutes(30);
inline constexpr HttpSpeedFloor fetch_speed_floor{.bytes_per_second = 1024,
                                                  .window = std::chrono::seconds(60)};

// A piece of the body written: its size, the bytes written so far and the announced length.
struct FetchProgress {
    std::uint64_t piece = 0;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> announced{};
};
using FetchProgressHandler = std::function<void(const FetchProgress&)>;

// How one file is fetched besides its job.
struct FetchOptions {
    // The part file's name in the destination's folder; empty for "<destination's name>.part".
    std::string part_name{};
    // Flushed to the disk before it is placed (the lanes flush their files together instead).
    bool sync = true;
    FetchProgressHandler on_progress{};
};

// One attempt at fetching a job's URL to its destination, whatever drives the transfer: a reply
// other than a success, or longer than the job's max_bytes (announced or received), is refused
// before its body is written; the body goes to the part file as it arrives, hashed on the way;
// the part file is sealed (verified, made executable for an executable job, flushed when asked,
// closed) once the whole body is there, and never placed otherwise. The handlers run on the
// thread that receives the body.
class FileFetch {
  public:
    FileFetch(const DownloadJob& job, FolderCache& folders, FetchOptions options = {});

    // GET of the job's URL, with its bearer token.
    HttpRequest request() const;
    // The transfer's head and body handlers: false stops the transfer.
    bool take_head(const HttpResponseHead& head);
    bool take_body(std::string_view chunk);
    // After the transfer: the sealed file, or why the attempt failed (a refusal of the handlers
    // first, then a file error, the transfer's error, a short body, a digest that differs).
    qv::Expected<FetchedFile, FetchFailure>
    finish(const qv::Expected<HttpResponseHead, HttpError>& transfer);

    // The body bytes written in this attempt.
    std::uint64_t written() const { return file_.written(); }

  private:
    const DownloadJob& job_;
    FetchOptions options_;
    PartFile file_;
    int status_ = 0;
    std::optional<std::uint64_t> announced_;
    std::uint64_t received_ = 0;
    std::optional<FetchFailure> refusal_;
};

// Fetches `job` beneath `root` in one attempt on this thread, within `deadline` and above
// `floor`, and renames it into place once sealed: the destination is replaced only by a whole,
// verified and flushed file. Blocks.
qv::Expected<void, FetchFailure> fetch_to_file(const HttpClient& client, const DownloadJob& job,
                                               const std::filesystem::path& root,
                                               const FetchOptions& options = {},
                                               std::chrono::milliseconds deadline = fetch_deadline,
                                               HttpSpeedFloor floor = fetch_speed_floor);

// fetch_to_file without the renaming: the sealed file under its part name, for a caller that
// checks it further before it puts it in place. A destination or part name that is not a plain
// name of the destination's folder (empty, ".", "..", holding "/" or NUL) is refused as a file
// failure (EINVAL) before any request.
qv::Expected<FetchedFile, FetchFailure>
fetch_sealed_file(const HttpClient& client, const DownloadJob& job,
                  const std::filesystem::path& root, const FetchOptions& options = {},
                  std::chrono::milliseconds deadline = fetch_deadline,
                  HttpSpeedFloor floor = fetch_speed_floor);

} // namespace qv::game
