/*
 * Writes one download into a part file beside its destination and hashes the bytes as they are
 * written. The file is moved onto the destination only when the transfer succeeded and the digest
 * matches. open must run first, then any number of writes, then finish once. The first failure is
 * kept, and later writes are skipped. The destructor closes the descriptor and removes the part
 * file unless it was renamed.
 */
#include "game/part_file.hpp"

#include "core/crypto.hpp"
#include "core/files.hpp"
#include "game/file_check.hpp"
#include "game/temporary_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qv {

namespace {

std::string errno_text() {
    return std::error_code(errno, std::generic_category()).message();
}

} // namespace

PartFile::PartFile(const DownloadJob& job, ProgressReporter& progress)
    : job_(job), progress_(progress) {
    part_ = download_part_path(job.destination);
}

PartFile::~PartFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (created_ && !renamed_) {
        std::error_code ignored;
        std::filesystem::remove(part_, ignored);
    }
}

// Only the first reason is kept, so finish reports the error that started the trouble. broken_ is
// an atomic flag set with relaxed order, since it carries no other data.
void PartFile::fail(std::string reason) {
    if (!failure_) {
        failure_ = std::move(reason);
    }
    broken_.store(true, std::memory_order_relaxed);
}

void PartFile::open() {
    if (const std::error_code error = create_dirs(job_.destination.parent_path())) {
        fail(error.message());
        return;
    }
    // O_TRUNC drops bytes left at the same path by an earlier attempt, so each attempt starts from
    // an empty file.
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail(errno_text());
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
    // With no expected hash, no hasher is made and finish skips the digest check.
    case ExpectedHash::Kind::none:
        break;
    }
}

void PartFile::write(std::string_view chunk) {
    if (failure_ || fd_ < 0) {
        return;
    }
    if (hasher_) {
        hasher_->update(chunk);
    }
    if (const std::error_code error = write_to_descriptor(fd_, chunk)) {
        fail(error.message());
        return;
    }
    // counted_ and the progress grow only by bytes whose write succeeded.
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
    // The mode is set through the open descriptor, before close releases it.
    if (job_.executable && ::fchmod(fd_, 0755) != 0) {
        return errno_text();
    }
    if (::close(std::exchange(fd_, -1)) != 0) {
        return errno_text();
    }
    if (hasher_) {
        const std::string digest = hasher_->finish_hex();
        if (!same_digest(digest, job_.expected_hash.hex)) {
            return "empreinte inattendue (" + digest + ")";
        }
    }
    std::error_code error;
    // The rename comes last, after the close and the digest check, so only a complete, checked
    // file takes the destination's name.
    std::filesystem::rename(part_, job_.destination, error);
    if (error) {
        return error.message();
    }
    renamed_ = true;
    return std::nullopt;
}

} // namespace qv
