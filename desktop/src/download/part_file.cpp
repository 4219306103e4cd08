#include "download/part_file.hpp"

#include "core/crypto.hpp"
#include "core/files.hpp"
#include "download/file_check.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qv::game {

namespace {

std::string errno_text() {
    return last_system_error().message();
}

} // namespace

std::filesystem::path download_part_path(const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    part += download_part_suffix;
    return part;
}

PartFile::PartFile(const DownloadJob& job, FolderCache& folders, ProgressReporter& progress)
    : job_(job), folders_(folders), progress_(progress), name_(job.destination.filename().native()),
      part_name_(download_part_path(job.destination).filename().native()) {}

PartFile::~PartFile() {
    if (created_ && !renamed_) {
        ::unlinkat(folder_->get(), part_name_.c_str(), 0);
    }
}

void PartFile::fail(std::string reason) {
    if (!failure_) {
        failure_ = std::move(reason);
    }
    broken_.store(true, std::memory_order_relaxed);
}

void PartFile::open() {
    auto folder = folders_.open(job_.destination.parent_path());
    if (!folder) {
        fail(folder.error().message());
        return;
    }
    folder_ = *std::move(folder);
    // Made anew: whatever an earlier attempt left under that name, a link included, goes first.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    file_ = FileDescriptor(::openat(folder_->get(), part_name_.c_str(), flags, 0644));
    if (!file_.is_open() && errno == EEXIST) {
        if (::unlinkat(folder_->get(), part_name_.c_str(), 0) != 0 && errno != ENOENT) {
            fail(errno_text());
            return;
        }
        file_ = FileDescriptor(::openat(folder_->get(), part_name_.c_str(), flags, 0644));
    }
    if (!file_.is_open()) {
        fail(errno_text());
        // The folder may have gone since it was opened: the next attempt opens it again.
        folders_.clear();
        return;
    }
    created_ = true;
    switch (job_.expected_hash.kind) {
    case ExpectedHash::Kind::sha1:
        hasher_ = std::make_unique<Hasher>(DigestKind::sha1);
        break;
    case ExpectedHash::Kind::sha256:
        hasher_ = std::make_unique<Hasher>(DigestKind::sha256);
        break;
    case ExpectedHash::Kind::none:
        break;
    }
}

void PartFile::write(std::string_view chunk) {
    if (failure_ || !file_.is_open()) {
        return;
    }
    if (hasher_) {
        hasher_->update(chunk);
    }
    if (const std::error_code error = write_to_descriptor(file_.get(), chunk)) {
        fail(error.message());
        return;
    }
    counted_ += chunk.size();
    progress_.add_done_bytes(chunk.size());
}

std::optional<std::string> PartFile::finish(const std::optional<std::string>& transfer_failure) {
    if (failure_) {
        return failure_;
    }
    if (transfer_failure) {
        return transfer_failure;
    }
    if (job_.executable && ::fchmod(file_.get(), 0755) != 0) {
        return errno_text();
    }
    if (const std::error_code error = file_.close()) {
        return error.message();
    }
    if (hasher_) {
        const std::string digest = hasher_->finish_hex();
        if (!same_digest(digest, job_.expected_hash.hex)) {
            return "empreinte inattendue (" + digest + ")";
        }
    }
    if (::renameat(folder_->get(), part_name_.c_str(), folder_->get(), name_.c_str()) != 0) {
        return errno_text();
    }
    renamed_ = true;
    return std::nullopt;
}

} // namespace qv::game
