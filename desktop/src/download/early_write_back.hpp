#pragma once

#include "core/files.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv::game {

// Gets downloaded files written to the disk while the downloads go on, so that the flush at the
// end of the install finds little left: a thread syncs the folder's file system (syncfs) each time
// enough bytes have arrived since its last sync. The kernel's flusher threads do the writing,
// spread over the downloads, where writing back each file from the lane that received it held
// that lane. Only the flush at the end makes the files durable; this shortens it.
class EarlyWriteBack {
  public:
    // Opens the folder now: the syncs report the write errors of the file system from here on.
    explicit EarlyWriteBack(const std::filesystem::path& folder);
    ~EarlyWriteBack();
    EarlyWriteBack(const EarlyWriteBack&) = delete;
    EarlyWriteBack& operator=(const EarlyWriteBack&) = delete;

    // A file of `bytes` was written; any thread.
    void written(std::uint64_t bytes);
    // Stops the thread and syncs once more: the first error the folder's opening or any sync met.
    [[nodiscard]] std::error_code finish();

  private:
    void serve();
    void sync();

    FileDescriptor folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t unsynced_ = 0; // bytes written since the last sync started
    bool stopping_ = false;
    std::error_code error_;
    std::thread thread_;
};

} // namespace qv::game
