/*
 * Writes one download attempt into a part file beside its destination and hands the finished file
 * over for placing. PartFile opens the folder through the FolderCache, creates the part file,
 * hashes and writes each chunk, then seal() checks errors and digest, applies mode, optional fsync
 * and close. The folder descriptor is shared with the FetchedFile that seal() returns, and
 * removing the part file passes with it: PartFile removes an unsealed file, FetchedFile one not
 * placed or released.
 */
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

FetchFailure FetchFailure::of_file(std::error_code error) {
    return {.kind = Kind::file, .text = error.message(), .error = error};
}

// Appends to the whole name rather than replacing an extension: "data/a.bin" gives
// "data/a.bin.part".
std::filesystem::path download_part_path(const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    part += download_part_suffix;
    return part;
}

FetchedFile::FetchedFile(std::shared_ptr<const FileDescriptor> folder, std::string part_name,
                         std::filesystem::path path, std::uint64_t size)
    : folder_(std::move(folder)), part_name_(std::move(part_name)), path_(std::move(path)),
      size_(size) {}

// Emptying the source's part name leaves the removal to this object alone, so the file is unlinked
// once.
FetchedFile::FetchedFile(FetchedFile&& other) noexcept
    : folder_(std::move(other.folder_)), part_name_(std::exchange(other.part_name_, {})),
      path_(std::move(other.path_)), size_(other.size_) {}

FetchedFile::~FetchedFile() {
    if (!part_name_.empty()) {
        ::unlinkat(folder_->get(), part_name_.c_str(), 0);
    }
}

std::error_code FetchedFile::place(const std::string& name) {
    // Both sides use the same folder descriptor, so the rename stays within that folder.
    if (::renameat(folder_->get(), part_name_.c_str(), folder_->get(), name.c_str()) != 0) {
        return last_system_error();
    }
    // Cleared only after a successful rename, so the destructor no longer removes the placed file.
    part_name_.clear();
    return {};
}

PartFile::PartFile(const DownloadJob& job, FolderCache& folders, std::string part_name)
    : job_(job), folders_(folders), part_name_(std::move(part_name)) {
    if (part_name_.empty()) {
        part_name_ = download_part_path(job.destination).filename().native();
    }
}

PartFile::~PartFile() {
    if (created_ && !sealed_) {
        ::unlinkat(folder_->get(), part_name_.c_str(), 0);
    }
}

void PartFile::fail(std::error_code error) {
    // Only the first error is kept for seal(); later ones just set broken_ again.
    if (!failure_) {
        failure_ = error;
    }
    broken_.store(true, std::memory_order_relaxed);
}

void PartFile::open() {
    auto folder = folders_.open(job_.destination.parent_path());
    if (!folder) {
        fail(folder.error());
        return;
    }
    folder_ = *std::move(folder);
    // Made anew: whatever an earlier attempt left under that name, a link included, goes first.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    file_ = FileDescriptor(::openat(folder_->get(), part_name_.c_str(), flags, 0644));
    // An existing entry is unlinked and the create tried once more; ENOENT is accepted when the
    // entry vanished in between.
    if (!file_.is_open() && errno == EEXIST) {
        if (::unlinkat(folder_->get(), part_name_.c_str(), 0) != 0 && errno != ENOENT) {
            fail(last_system_error());
            return;
        }
        file_ = FileDescriptor(::openat(folder_->get(), part_name_.c_str(), flags, 0644));
    }
    if (!file_.is_open()) {
        fail(last_system_error());
        // The folder may have gone since it was opened: the next attempt opens it again.
        folders_.clear();
        return;
    }
    // Set only on success, so the destructor never unlinks an entry this object did not create.
    created_ = true;
    // With no known digest kind there is no hasher, and seal() skips the digest check.
    if (const std::optional<DigestKind> kind = digest_kind(job_.expected_hash)) {
        hasher_ = std::make_unique<Hasher>(*kind);
    }
}

void PartFile::write(std::string_view chunk) {
    if (failure_ || !file_.is_open()) {
        return;
    }
    // The chunk is hashed before writing; a failed write then records a file error, which seal()
    // reports before any digest.
    if (hasher_) {
        hasher_->update(chunk);
    }
    if (const std::error_code error = write_to_descriptor(file_.get(), chunk)) {
        fail(error);
        return;
    }
    written_ += chunk.size();
}

qv::Expected<FetchedFile, FetchFailure>
PartFile::seal(const std::optional<FetchFailure>& transfer_failure, bool sync) {
    // A file error takes precedence over the transfer's failure.
    if (failure_) {
        return tl::unexpected(FetchFailure::of_file(*failure_));
    }
    if (transfer_failure) {
        return tl::unexpected(*transfer_failure);
    }
    if (!file_.is_open()) {
        return tl::unexpected(
            FetchFailure::of_file(std::make_error_code(std::errc::bad_file_descriptor)));
    }
    if (hasher_) {
        std::string digest = hasher_->finish_hex();
        if (!same_digest(digest, job_.expected_hash.hex)) {
            return tl::unexpected(
                FetchFailure{.kind = FetchFailure::Kind::digest, .text = std::move(digest)});
        }
    }
    if (job_.executable && ::fchmod(file_.get(), 0755) != 0) {
        return tl::unexpected(FetchFailure::of_file(last_system_error()));
    }
    if (sync && ::fsync(file_.get()) != 0) {
        return tl::unexpected(FetchFailure::of_file(last_system_error()));
    }
    // Closed before anything else sees it: a program still open for writing cannot be started.
    if (const std::error_code error = file_.close()) {
        return tl::unexpected(FetchFailure::of_file(error));
    }
    // Marked before returning so this destructor leaves the file to the FetchedFile.
    sealed_ = true;
    return FetchedFile(folder_, part_name_, job_.destination.parent_path() / part_name_, written_);
}

} // namespace qv::game
