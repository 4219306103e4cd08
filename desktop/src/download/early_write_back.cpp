/*
 * Runs one background thread that calls syncfs on the folder's file system each time written has
 * counted 32 MiB since the last sync started. written only adds under the mutex and wakes the
 * thread past that mark; finish and the destructor set stopping_ and join the thread, and finish
 * then syncs once more and returns the first error recorded.
 */
#include "download/early_write_back.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace qv::game {

namespace {

// Enough for a sync to be worth its journal commit; small enough that little is left at the end.
constexpr std::uint64_t bytes_between_syncs = 32ULL * 1024 * 1024;

} // namespace

EarlyWriteBack::EarlyWriteBack(const std::filesystem::path& folder)
    : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!folder_.is_open()) {
        // When the folder cannot be opened, no thread starts, and finish skips its last sync and
        // returns this error.
        error_ = last_system_error();
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

EarlyWriteBack::~EarlyWriteBack() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void EarlyWriteBack::written(std::uint64_t bytes) {
    bool wake = false;
    {
        std::scoped_lock lock(mutex_);
        unsynced_ += bytes;
        wake = unsynced_ >= bytes_between_syncs;
    }
    if (wake) {
        changed_.notify_one();
    }
}

std::error_code EarlyWriteBack::finish() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (folder_.is_open()) {
        sync();
    }
    std::scoped_lock lock(mutex_);
    return error_;
}

void EarlyWriteBack::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || unsynced_ >= bytes_between_syncs; });
        if (stopping_) {
            return;
        }
        // Reset before the sync, so bytes written while it runs count toward the next one.
        unsynced_ = 0;
        lock.unlock();
        sync();
        lock.lock();
    }
}

void EarlyWriteBack::sync() {
    if (::syncfs(folder_.get()) != 0) {
        const std::error_code error = last_system_error();
        std::scoped_lock lock(mutex_);
        if (!error_) {
            error_ = error;
        }
    }
}

} // namespace qv::game
