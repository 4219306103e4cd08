#pragma once

#include "core/expected.hpp"
#include "core/files.hpp"

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

namespace qv::game {

// The folders beneath a root that downloads write into, kept open for the files that follow.
// A folder is opened from its parent as open_folder_beneath opens each part (never through a
// link, created when missing), instead of part by part from the root for every file; at most
// `capacity` stay open, the least recently used closed first. A folder stays the one opened even
// if a link later takes its place: only this process makes the folders beneath the root, and
// nothing it writes leaves them. Any thread.
class FolderCache {
  public:
    FolderCache(std::filesystem::path root, std::size_t capacity);

    // `folder`, which lies beneath the root (or is the root).
    qv::Expected<std::shared_ptr<const FileDescriptor>, std::error_code>
    open(const std::filesystem::path& folder);
    // Closes every folder: after a failure in one, the next attempt opens them all again.
    void clear();

  private:
    using Folder = std::shared_ptr<const FileDescriptor>;
    struct Entry {
        std::string relative;
        Folder folder;
    };

    qv::Expected<Folder, std::error_code> open_relative(const std::filesystem::path& relative);
    void keep(const std::string& relative, const Folder& folder);

    const std::filesystem::path root_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::list<Entry> recent_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> by_path_;
};

} // namespace qv::game
