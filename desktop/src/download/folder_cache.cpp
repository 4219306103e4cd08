/*
 * Keeps folder descriptors beneath a root open in a least-recently-used list, with by_path_
 * pointing each relative path at its list entry. open reduces a folder to a clean path relative to
 * the root. open_relative returns the cached descriptor, or opens the parent first, recursively,
 * and the child from it, caching each ancestor on the way.
 */
#include "download/folder_cache.hpp"

#include <utility>

namespace qv::game {

FolderCache::FolderCache(std::filesystem::path root, std::size_t capacity)
    : root_(std::move(root)), capacity_(capacity) {}

qv::Expected<FolderCache::Folder, std::error_code>
FolderCache::open(const std::filesystem::path& folder) {
    const std::filesystem::path relative = folder.lexically_relative(root_);
    // Empty when the folder cannot be reached lexically from the root; the root itself gives ".",
    // which cleans to the empty path.
    if (relative.empty()) {
        return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::filesystem::path clean;
    for (const std::filesystem::path& part : relative) {
        if (part == "..") {
            return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        if (part != "." && !part.empty()) {
            clean /= part;
        }
    }
    std::scoped_lock lock(mutex_);
    return open_relative(clean);
}

void FolderCache::clear() {
    std::scoped_lock lock(mutex_);
    by_path_.clear();
    recent_.clear();
}

// Under the lock; `relative` holds plain names only, and is empty for the root.
qv::Expected<FolderCache::Folder, std::error_code>
FolderCache::open_relative(const std::filesystem::path& relative) {
    const std::string& key = relative.native();
    if (const auto found = by_path_.find(key); found != by_path_.end()) {
        // splice moves the entry to the front without invalidating the iterator kept in by_path_.
        recent_.splice(recent_.begin(), recent_, found->second);
        return found->second->folder;
    }
    qv::Expected<FileDescriptor, std::error_code> opened;
    if (relative.empty()) {
        opened = open_or_create_folder(root_);
    } else {
        const auto parent = open_relative(relative.parent_path());
        if (!parent) {
            return tl::unexpected(parent.error());
        }
        opened = open_child_folder(**parent, relative.filename().native());
    }
    if (!opened) {
        return tl::unexpected(opened.error());
    }
    auto folder = std::make_shared<const FileDescriptor>(*std::move(opened));
    keep(key, folder);
    return folder;
}

void FolderCache::keep(const std::string& relative, const Folder& folder) {
    recent_.push_front({relative, folder});
    by_path_[relative] = recent_.begin();
    // Eviction drops only the cache's reference: with capacity 1, opening "a/b" keeps "a", then
    // "b" evicts it while the local parent copy still holds it.
    while (recent_.size() > capacity_) {
        by_path_.erase(recent_.back().relative);
        recent_.pop_back();
    }
}

} // namespace qv::game
