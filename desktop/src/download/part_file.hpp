#pragma once

#include "core/files.hpp"
#include "download/download_job.hpp"
#include "download/folder_cache.hpp"
#include "download/progress_reporter.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::inline core {
class Hasher;
} // namespace qv::inline core

namespace qv::game {

// "<destination>.part": a download arriving.
inline constexpr std::string_view download_part_suffix = ".part";
std::filesystem::path download_part_path(const std::filesystem::path& destination);

// One download attempt's file: "<destination>.part", the digest of the bytes written so far and
// how many bytes this attempt added to the progress. The part file goes with the object unless
// it was renamed into place. The destination lies beneath the root of `folders`, and its folder
// is reached without following any link (see open_folder_beneath). open(), write() and finish() run
// one after another, on the thread that receives the body; broken() may be read from any thread.
class PartFile {
  public:
    PartFile(const DownloadJob& job, FolderCache& folders, ProgressReporter& progress);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the destination's folder and the part file, truncating an earlier one, and starts
    // the digest.
    void open();
    // Hashes and writes a piece of the body and counts it in the progress.
    void write(std::string_view chunk);
    // Nothing once the file is in place: the digest matched and the part file was renamed over
    // the destination (mode 0755 first for an executable job). Otherwise why the attempt failed:
    // the first file error, else `transfer_failure`, else the digest or rename error.
    std::optional<std::string> finish(const std::optional<std::string>& transfer_failure);

    // A file error happened: the rest of the body need not be received.
    bool broken() const { return broken_.load(std::memory_order_relaxed); }
    std::uint64_t counted() const { return counted_; }

  private:
    void fail(std::string reason);

    const DownloadJob& job_;
    FolderCache& folders_;
    ProgressReporter& progress_;
    std::string name_;
    std::string part_name_;
    std::shared_ptr<const FileDescriptor> folder_;
    FileDescriptor file_;
    bool created_ = false;
    bool renamed_ = false;
    std::unique_ptr<Hasher> hasher_;
    std::uint64_t counted_ = 0;
    std::optional<std::string> failure_;
    std::atomic<bool> broken_{false};
};

} // namespace qv::game
