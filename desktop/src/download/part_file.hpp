#pragma once

#include "core/expected.hpp"
#include "core/files.hpp"
#include "download/download_job.hpp"
#include "download/folder_cache.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::inline core {
class Hasher;
} // namespace qv::inline core

namespace qv::game {

// "<destination>.part": a download arriving.
inline constexpr std::string_view download_part_suffix = ".part";
std::filesystem::path download_part_path(const std::filesystem::path& destination);

// Why a fetch did not leave its file whole and verified.
struct FetchFailure {
    enum class Kind : std::uint8_t {
        refused,             // the server answered `status`, not a success
        announced_too_large, // its Content-Length, `bytes`, is past the job's max_bytes
        too_large,           // the body went past the job's max_bytes
        incomplete,          // the transfer ended after `bytes` of the announced length
        transfer,            // the transfer failed: `text`
        file,                // the part file could not be made, written or placed: `error`
        digest,              // another digest than the expected one: `text`
    };
    Kind kind = Kind::transfer;
    std::string text{};
    std::error_code error{};
    int status = 0; // the reply's status; 0 when none came
    std::uint64_t bytes = 0;

    // A file error, its message for text.
    static FetchFailure of_file(std::error_code error);
};

// A fetched file, whole, verified and closed, still under its part name in its folder. Removed
// when the object goes, unless it was placed or released.
class FetchedFile {
  public:
    FetchedFile(std::shared_ptr<const FileDescriptor> folder, std::string part_name,
                std::filesystem::path path, std::uint64_t size);
    FetchedFile(FetchedFile&& other) noexcept;
    FetchedFile& operator=(FetchedFile&&) = delete;
    FetchedFile(const FetchedFile&) = delete;
    FetchedFile& operator=(const FetchedFile&) = delete;
    ~FetchedFile();

    // The part file's path, for the caller's checks of what it holds.
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    // Renames the file to `name` in its folder, over whatever stands there.
    [[nodiscard]] std::error_code place(const std::string& name);
    // The caller takes the file at path() over: it stays when the object goes.
    void release() { part_name_.clear(); }

  private:
    std::shared_ptr<const FileDescriptor> folder_;
    std::string part_name_; // empty once placed or released
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
};

// One fetch attempt's file: the part file in the destination's folder, and the digest of the
// bytes written so far. The part file goes with the object unless it was sealed. The destination
// lies beneath the root of `folders`, and its folder is reached without following any link (see
// open_folder_beneath). open(), write() and seal() run one after another, on the thread that
// receives the body; broken() may be read from any thread.
class PartFile {
  public:
    // `part_name`: the part file's name in the destination's folder; empty for the usual
    // "<destination's name>.part".
    PartFile(const DownloadJob& job, FolderCache& folders, std::string part_name = {});
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the destination's folder and the part file, truncating an earlier one, and starts
    // the digest.
    void open();
    // Hashes and writes a piece of the body.
    void write(std::string_view chunk);
    // The file whole once the digest matched: mode 0755 first for an executable job, flushed to
    // the disk when `sync`, closed. Otherwise why not: the first file error, else
    // `transfer_failure`, else the digest's or the closing's error.
    qv::Expected<FetchedFile, FetchFailure>
    seal(const std::optional<FetchFailure>& transfer_failure, bool sync);

    // A file error happened: the rest of the body need not be received.
    bool broken() const { return broken_.load(std::memory_order_relaxed); }
    // The bytes written in this attempt.
    std::uint64_t written() const { return written_; }

  private:
    void fail(std::error_code error);

    const DownloadJob& job_;
    FolderCache& folders_;
    std::string part_name_;
    std::shared_ptr<const FileDescriptor> folder_;
    FileDescriptor file_;
    bool created_ = false;
    bool sealed_ = false;
    std::unique_ptr<Hasher> hasher_;
    std::uint64_t written_ = 0;
    std::optional<std::error_code> failure_;
    std::atomic<bool> broken_{false};
};

} // namespace qv::game
