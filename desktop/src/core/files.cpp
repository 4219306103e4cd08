/*
 * File operations over POSIX descriptors: opening regular files without blocking, bounded and tail
 * reads, sparse-aware copying, whole-file replacement, and walking folder trees without following
 * links. An atomic write opens the parent folder once and then works relative to that descriptor:
 * create_temporary_in makes the temporary file, fill_and_rename fills, syncs, closes and renames
 * it, and sync_folder makes the rename durable; any failure before the rename unlinks the
 * temporary file. open_folder_beneath opens the root through open_or_create_folder and then each
 * part through open_child_folder. The only shared state is unique_suffix's process-wide counter
 * and its per-thread generator. Errors are std::error_code values built from errno right after the
 * failing call, so nothing may run between that call and last_system_error.
 */
#include "core/files.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::inline core {

namespace {

// Builds "<pid>-<counter>-<random>", for example "1234-0-305419896": three digit groups joined by
// '-', which is the shape is_atomic_write_temporary checks for.
std::string unique_suffix() {
    // Atomic and shared by every thread, so two threads of one process never get the same middle
    // group until the unsigned value wraps.
    static std::atomic<unsigned> counter{0};
    // Each thread seeds its own generator once, so the last group differs between runs that happen
    // to share a pid and a counter value.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(generator() & 0xFFFFFFFF);
}

// Some file systems cannot sync a folder; the rename itself has been done.
[[nodiscard]] std::error_code sync_folder(const FileDescriptor& folder) {
    // EINVAL is taken to mean the folder cannot be synced, and gives success; any other failure is
    // reported.
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        return last_system_error();
    }
    return {};
}

// Fills and syncs the temporary file, then renames it over the target.
[[nodiscard]] std::error_code fill_and_rename(FileDescriptor& file, const FileDescriptor& folder,
                                              const std::string& tmp, const std::string& name,
                                              const FileFiller& fill) {
    // A failed fill stops here, before the fsync; the caller unlinks the temporary file.
    if (auto error = fill(file.get())) {
        return error;
    }
    // Syncs before the rename, so the target's name never leads to data that is not yet on disk.
    if (::fsync(file.get()) != 0) {
        return last_system_error();
    }
    // close can report a write error of its own, so it is checked here rather than left to the
    // destructor.
    if (auto error = file.close()) {
        return error;
    }
    // Both names are relative to the same folder descriptor, so the rename replaces the target
    // within that folder in one step.
    if (::renameat(folder.get(), tmp.c_str(), folder.get(), name.c_str()) != 0) {
        return last_system_error();
    }
    return {};
}

} // namespace

// For example "a/b" and ".." are refused, while "..x" and ".hidden" are accepted.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::error_code last_system_error() {
    // Reads errno as it stands, so it must be called straight after the failed call.
    return {errno, std::generic_category()};
}

std::string file_failure_text(const fs::path& path, const std::error_code& error) {
    // The path's native bytes need not be valid UTF-8, so they go through decode_utf8_lossy before
    // being joined to the message.
    return decode_utf8_lossy(path.native()) + " : " + error.message();
}

std::error_code write_to_descriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A partial write drops the written prefix and loops for the rest; EINTR retries the same
        // bytes.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_system_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Walks the source's data ranges with SEEK_DATA and SEEK_HOLE and copies only those. Example: with
// size 10 MiB, data at 0–3 MiB, a hole to 8 MiB and data to 12 MiB, it copies 0–3 MiB and 8–10
// MiB.
std::error_code copy_file_data(int source, int target, std::uint64_t size) {
    constexpr std::size_t chunk_bytes = 256 * 1024;
    // One 256 KiB buffer is allocated per call and reused for every piece.
    std::vector<char> chunk(chunk_bytes);
    const auto end = static_cast<off_t>(size);
    off_t offset = 0;
    while (offset < end) {
        const off_t data = ::lseek(source, offset, SEEK_DATA);
        // ENXIO means there is no data at or after `offset`, so the rest of the range is a hole
        // and is left to the final ftruncate.
        if (data < 0 && errno == ENXIO) {
            break; // only a hole is left
        }
        if (data < 0) {
            return last_system_error();
        }
        // The end of the file counts as a hole, so this always bounds the current data range.
        const off_t hole = ::lseek(source, data, SEEK_HOLE);
        if (hole < 0) {
            return last_system_error();
        }
        offset = data;
        // Clipped to `size`, so bytes past `size` are never read, even when the file has grown.
        const off_t data_end = std::min(hole, end);
        while (offset < data_end) {
            const auto wanted =
                static_cast<std::size_t>(std::min<off_t>(data_end - offset, chunk_bytes));
            const ssize_t count = ::pread(source, chunk.data(), wanted, offset);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return last_system_error();
            }
            // Zero bytes before data_end means the source became shorter than its data range said.
            if (count == 0) {
                // The file was cut while being copied.
                return std::make_error_code(std::errc::io_error);
            }
            const std::string_view piece(chunk.data(), static_cast<std::size_t>(count));
            // Seeks the target to the source's offset for every piece, so skipped holes leave gaps
            // in the target rather than shifting the data.
            if (::lseek(target, offset, SEEK_SET) < 0) {
                return last_system_error();
            }
            if (auto error = write_to_descriptor(target, piece)) {
                return error;
            }
            offset += count;
        }
    }
    // Sets the length to exactly `size`: a trailing hole becomes real length, and anything the
    // target held beyond `size` is cut.
    if (::ftruncate(target, end) != 0) {
        return last_system_error();
    }
    return {};
}

namespace {

// The rest of an open file appended to `content`; more than `max_bytes` in all is file_too_large.
qv::Expected<std::string, std::error_code> read_descriptor_to_end(int file, std::string content,
                                                                  std::uint64_t max_bytes) {
    // A 64 KiB stack buffer; each read appends at most that much.
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(last_system_error());
        }
        // End of file: what has been gathered is returned.
        if (count == 0) {
            return content;
        }
        // content.size() never exceeds max_bytes as long as the starting content fits, so the
        // subtraction cannot wrap. Example: max 100, held 90, read 20: 20 > 10 gives
        // file_too_large, while reaching exactly 100 is accepted.
        if (static_cast<std::uint64_t>(count) > max_bytes - content.size()) {
            return tl::unexpected(std::make_error_code(std::errc::file_too_large));
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

namespace {

// `folder` is AT_FDCWD or an open folder descriptor; `path` is resolved from it.
qv::Expected<RegularFile, std::error_code> open_regular_file_at(int folder, const char* path,
                                                                LinkRule links) {
    // Non-blocking, so that opening a pipe never waits for a writer; O_NOCTTY, so that a terminal
    // never becomes the launcher's.
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == LinkRule::refuse ? O_NOFOLLOW : 0);
    // With refuse, O_NOFOLLOW makes openat fail with ELOOP when the last part of the path is a
    // link.
    FileDescriptor file(::openat(folder, path, flags));
    if (!file.is_open()) {
        return tl::unexpected(last_system_error());
    }
    struct stat info {};
    // fstat on the descriptor, not the path, so the kind and size checked are those of the very
    // file that was opened.
    if (::fstat(file.get(), &info) != 0) {
        return tl::unexpected(last_system_error());
    }
    // A folder opens with O_RDONLY without error, so it has to be caught here.
    if (S_ISDIR(info.st_mode)) {
        return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(info.st_mode)) {
        return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // The size is taken at opening; the file may change afterwards, which the readers allow for.
    return RegularFile{.descriptor = std::move(file),
                       .size = static_cast<std::uint64_t>(info.st_size)};
}

} // namespace

qv::Expected<RegularFile, std::error_code> open_regular_file(const fs::path& path, LinkRule links) {
    // A relative path is resolved against the current working directory.
    return open_regular_file_at(AT_FDCWD, path.c_str(), links);
}

qv::Expected<RegularFile, std::error_code>
open_regular_file_in(const FileDescriptor& folder, const std::string& name, LinkRule links) {
    return open_regular_file_at(folder.get(), name.c_str(), links);
}

qv::Expected<std::string, std::error_code>
read_regular_file(const fs::path& path, std::uint64_t max_bytes, LinkRule links) {
    auto file = open_regular_file(path, links);
    if (!file) {
        return tl::unexpected(file.error());
    }
    // Quick refusal before any read; read_descriptor_to_end still enforces the cap if the file
    // grows.
    if (file->size > max_bytes) {
        return tl::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    std::string content;
    // Reserving the size at opening lets a file that does not grow be read without reallocation.
    content.reserve(static_cast<std::size_t>(file->size));
    return read_descriptor_to_end(file->descriptor.get(), std::move(content), max_bytes);
}

qv::Expected<std::string, std::error_code> read_file_tail(const fs::path& path,
                                                          std::size_t max_bytes, LinkRule links) {
    auto opened = open_regular_file(path, links);
    if (!opened) {
        return tl::unexpected(opened.error());
    }
    const FileDescriptor file = std::move(opened->descriptor);
    const std::uint64_t size = opened->size;
    // From the byte before the tail when it is cut, so that a tail that starts a line keeps it.
    const std::uint64_t start = size > max_bytes ? size - max_bytes - 1 : 0;
    // The buffer size is fixed from the size at opening; later growth of the file is not read.
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::pread(file.get(), bytes.data() + filled, bytes.size() - filled,
                                      static_cast<off_t>(start + filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return tl::unexpected(last_system_error());
        }
        if (count == 0) {
            // The file shrank since it was opened; the resize below keeps only what was read.
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    // With start 0 the whole file was read, so there is no cut line to drop.
    if (start > 0) {
        const std::size_t first_line_end = bytes.find('\n');
        // A cut tail with no newline at all comes back empty.
        bytes.erase(0, first_line_end == std::string::npos ? bytes.size() : first_line_end + 1);
    }
    return bytes;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // A self-move must not close the descriptor it is about to keep.
    if (this != &other) {
        // Any descriptor already held is closed first, and its close error is ignored.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    // Close errors are lost here; call close() to see them.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::error_code FileDescriptor::close() {
    // fd_ is set to -1 before the call, so the destructor never closes it again; on an object
    // already closed this is close(-1), which fails with EBADF.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? std::error_code{} : last_system_error();
}

std::error_code write_file_atomic_in(const FileDescriptor& folder, std::string_view name,
                                     std::string_view bytes, FileAccess access,
                                     std::string_view tmp_name) {
    // The lambda holds only a view of `bytes`; it is called only inside fill_file_atomic_in, while
    // the caller's bytes are still alive.
    return fill_file_atomic_in(
        folder, name, [bytes](int fd) { return write_to_descriptor(fd, bytes); }, access, tmp_name);
}

namespace {

// A new file beside `name` in an open folder, to be renamed over it once written: `tmp_name` when
// given (a leftover of that name is replaced), else a unique hidden name.
struct TemporaryFile {
    // Open for writing only, created by this process.
    FileDescriptor file;
    // Relative to the folder descriptor, since every later unlink and rename goes through that
    // descriptor.
    std::string name;
};

qv::Expected<TemporaryFile, std::error_code> create_temporary_in(const FileDescriptor& folder,
                                                                 std::string_view name,
                                                                 FileAccess access,
                                                                 std::string_view tmp_name) {
    // Both names are checked, so neither the target nor the temporary file can name anything
    // outside the folder.
    if (!is_plain_name(name) || (!tmp_name.empty() && !is_plain_name(tmp_name))) {
        return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // The mode is fixed at creation, though the process umask can still narrow it.
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
    // O_EXCL: the file is ours from its creation, with its final mode, and never a link that
    // someone placed there.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

    TemporaryFile temporary;
    if (!tmp_name.empty()) {
        temporary.name = tmp_name;
        // A leftover under the given name would make O_EXCL fail, so it is unlinked first; a link
        // standing there is removed itself, never followed.
        if (::unlinkat(folder.get(), temporary.name.c_str(), 0) != 0 && errno != ENOENT) {
            return tl::unexpected(last_system_error());
        }
        temporary.file =
            FileDescriptor(::openat(folder.get(), temporary.name.c_str(), flags, mode));
    } else {
        // Up to 8 names such as ".settings.json.tmp-1234-0-99"; only EEXIST moves on to a fresh
        // suffix.
        for (int attempt = 0; attempt < 8; ++attempt) {
            temporary.name = ".";
            temporary.name.append(name).append(".tmp-").append(unique_suffix());
            temporary.file =
                FileDescriptor(::openat(folder.get(), temporary.name.c_str(), flags, mode));
            // errno is read straight after the failed openat, before anything can change it.
            if (temporary.file.is_open() || errno != EEXIST) {
                break;
            }
        }
    }
    // After 8 collisions, errno still holds the last EEXIST, which is what is returned.
    if (!temporary.file.is_open()) {
        return tl::unexpected(last_system_error());
    }
    return temporary;
}

} // namespace

std::error_code fill_file_atomic_in(const FileDescriptor& folder, std::string_view name,
                                    const FileFiller& fill, FileAccess access,
                                    std::string_view tmp_name) {
    auto temporary = create_temporary_in(folder, name, access, tmp_name);
    if (!temporary) {
        return temporary.error();
    }
    if (auto error =
            fill_and_rename(temporary->file, folder, temporary->name, std::string(name), fill)) {
        ::unlinkat(folder.get(), temporary->name.c_str(), 0);
        return error;
    }
    // Runs only after the rename, so an error here is returned even though the target has already
    // been replaced.
    return sync_folder(folder);
}

qv::Expected<FileDescriptor, std::error_code> replace_with_new_file_in(const FileDescriptor& folder,
                                                                       std::string_view name) {
    auto temporary = create_temporary_in(folder, name, FileAccess::normal, {});
    if (!temporary) {
        return tl::unexpected(temporary.error());
    }
    // Renames the empty temporary file at once; renameat replaces a file, link, pipe, socket or
    // device at `name`, and fails on a folder.
    if (::renameat(folder.get(), temporary->name.c_str(), folder.get(),
                   std::string(name).c_str()) != 0) {
        const std::error_code error = last_system_error();
        ::unlinkat(folder.get(), temporary->name.c_str(), 0);
        return tl::unexpected(error);
    }
    // The descriptor still refers to the same file, which now stands under `name`.
    return std::move(temporary->file);
}

std::optional<std::string_view> non_file_entry_text(const fs::path& path) {
    struct stat info {};
    // lstat, so a link is reported as a link; a failed lstat, a missing entry among them, gives
    // nullopt.
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Only the file-type bits of st_mode are compared.
    switch (info.st_mode & S_IFMT) {
    case S_IFLNK:
        return "un lien";
    case S_IFDIR:
        return "un dossier";
    case S_IFIFO:
        return "un tube nommé";
    case S_IFSOCK:
        return "une socket";
    case S_IFCHR:
    case S_IFBLK:
        return "un périphérique";
    default:
        return "une entrée spéciale";
    }
}

std::error_code write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access,
                                  std::string_view tmp_name) {
    // A path such as "dir/" has an empty filename and is refused.
    if (path.filename().empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // A bare "a.txt" is written in the current folder.
    const fs::path folder_path = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The folder is opened once, so the temporary file and the rename both land in the same folder
    // even if its path changes meanwhile.
    const FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) {
        return last_system_error();
    }
    return write_file_atomic_in(folder, path.filename().native(), bytes, access, tmp_name);
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE makes the kernel refuse a taken name within the rename itself.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // EINVAL is taken as the file system not supporting the flag; every other failure is returned.
    if (errno != EINVAL) {
        return last_system_error();
    }
    // A file system that cannot refuse the name in the rename itself.
    struct stat info {};
    // lstat, so even a dangling link at `to` counts as taken.
    if (::lstat(to.c_str(), &info) == 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return last_system_error();
    }
    return {};
}

// Builds the path part by part. Example "/a/b": the parts are "/", "a" and "b"; the root is
// skipped, then "/a" and "/a/b" are made. A trailing slash yields an empty part, which is skipped.
std::error_code create_dirs(const fs::path& path, FileAccess access) {
    if (path.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const mode_t mode = access == FileAccess::owner_only ? 0700 : 0755;
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        if (part.empty() || part == part.root_path()) {
            continue;
        }
        // The mode applies only to folders created here; existing ones are left as they are.
        if (::mkdir(current.c_str(), mode) == 0) {
            continue;
        }
        if (errno != EEXIST) {
            return last_system_error();
        }
        struct stat info {};
        // stat follows links, so a link to a folder counts as a folder.
        if (::stat(current.c_str(), &info) != 0) {
            return last_system_error();
        }
        if (!S_ISDIR(info.st_mode)) {
            return std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {};
}

qv::Expected<FileDescriptor, std::error_code> open_child_folder(const FileDescriptor& parent,
                                                                const std::string& name) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // A few rounds: another thread may be making or replacing the same folder meanwhile.
    for (int round = 0; round < 4; ++round) {
        FileDescriptor child(::openat(parent.get(), name.c_str(), flags));
        if (child.is_open()) {
            return child;
        }
        // O_NOFOLLOW and O_DIRECTORY fail with one of these on a link or a non-folder; fstatat
        // then tells which it is.
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat info {};
            if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // ENOENT means the entry vanished since the openat, so the code goes straight to
                // mkdirat.
                if (errno != ENOENT) {
                    return tl::unexpected(last_system_error());
                }
            } else if (!S_ISLNK(info.st_mode)) {
                return tl::unexpected(std::make_error_code(std::errc::not_a_directory));
            } else if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
                return tl::unexpected(last_system_error());
            }
        } else if (errno != ENOENT) {
            return tl::unexpected(last_system_error());
        }
        // EEXIST means another thread made the folder meanwhile; the next round opens it.
        if (::mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            return tl::unexpected(last_system_error());
        }
    }
    // Reached only after four rounds that all failed to open the folder.
    return tl::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

qv::Expected<FileDescriptor, std::error_code> open_or_create_folder(const fs::path& path) {
    // No O_NOFOLLOW: links along `path` are followed.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    FileDescriptor folder(::open(path.c_str(), flags));
    // Only a missing folder is created; any other opening error is returned below.
    if (!folder.is_open() && errno == ENOENT) {
        if (auto error = create_dirs(path)) {
            return tl::unexpected(error);
        }
        // errno now comes from this second open.
        folder = FileDescriptor(::open(path.c_str(), flags));
    }
    if (!folder.is_open()) {
        return tl::unexpected(last_system_error());
    }
    return folder;
}

qv::Expected<FileDescriptor, std::error_code> open_folder_beneath(const fs::path& root,
                                                                  const fs::path& path) {
    // Example: root "/r" and path "/r/a/b" give "a/b"; path equal to root gives ".", which returns
    // the root itself, and a path outside root yields a leading ".." and is refused in the loop.
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty()) {
        return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // The root itself is opened following links and created when missing.
    auto opened = open_or_create_folder(root);
    if (!opened) {
        return opened;
    }
    FileDescriptor folder = *std::move(opened);
    for (const fs::path& part : relative) {
        if (part == "." || part.empty()) {
            continue;
        }
        if (part == "..") {
            return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        auto child = open_child_folder(folder, part.native());
        if (!child) {
            return child;
        }
        // Each step moves the child into `folder`, which closes the previous descriptor.
        folder = *std::move(child);
    }
    return folder;
}

std::error_code create_dirs_beneath(const fs::path& root, const fs::path& path) {
    const auto folder = open_folder_beneath(root, path);
    // The opened descriptor is dropped, closing it; only the outcome is kept.
    return folder ? std::error_code{} : folder.error();
}

std::error_code write_file_atomic_beneath(const fs::path& root, const fs::path& path,
                                          std::string_view bytes) {
    const auto folder = open_folder_beneath(root, path.parent_path());
    if (!folder) {
        return folder.error();
    }
    // The filename is checked by is_plain_name inside create_temporary_in.
    return write_file_atomic_in(*folder, path.filename().native(), bytes);
}

qv::Expected<fs::path, std::string> safe_join(const fs::path& base, std::string_view relative) {
    if (relative.empty()) {
        return tl::unexpected(std::string("empty path"));
    }
    if (relative.find('\0') != std::string_view::npos) {
        return tl::unexpected(std::string("path holds a NUL byte"));
    }
    if (relative.find('\\') != std::string_view::npos) {
        return tl::unexpected("path holds a backslash: " + std::string(relative));
    }
    // All checks are on the raw text, before anything is joined.
    if (relative.front() == '/') {
        return tl::unexpected("absolute path: " + std::string(relative));
    }
    const auto ascii_letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    // Refuses a Windows-style drive prefix such as "C:".
    if (relative.size() >= 2 && ascii_letter(relative[0]) && relative[1] == ':') {
        return tl::unexpected("path starts with a drive prefix: " + std::string(relative));
    }
    fs::path joined = base;
    std::string_view rest = relative;
    // Splits on '/': "a/b" gives base/a/b, while "a//b" and "a/" fail on an empty part.
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty()) {
            return tl::unexpected("path holds an empty part: " + std::string(relative));
        }
        if (part == "." || part == "..") {
            return tl::unexpected("path holds a \"" + std::string(part) +
                                  "\" part: " + std::string(relative));
        }
        // A part never contains '/' and never starts with it, so /= can only append beneath base.
        joined /= part;
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return joined;
}

// Example: ".a.tmp-12-0-34" is accepted, while ".a.tmp-12-0" and "a.tmp-1-2-3" are refused.
bool is_atomic_write_temporary(std::string_view name) {
    constexpr std::string_view infix = ".tmp-";
    // rfind takes the last infix, so a target name that itself contains ".tmp-" is still
    // recognised.
    const auto at = name.rfind(infix);
    // At least one character of the target's name between the leading dot and the infix.
    if (!name.starts_with('.') || at == std::string_view::npos || at < 2) {
        return false;
    }
    std::string_view suffix = name.substr(at + infix.size());
    // Expects exactly three non-empty digit groups joined by '-', as unique_suffix makes them.
    for (int group = 0; group < 3; ++group) {
        if (group > 0) {
            if (!suffix.starts_with('-')) {
                return false;
            }
            suffix.remove_prefix(1);
        }
        const auto end = suffix.find_first_not_of("0123456789");
        const std::size_t digits = end == std::string_view::npos ? suffix.size() : end;
        if (digits == 0) {
            return false;
        }
        suffix.remove_prefix(digits);
    }
    // Anything left after the third group means the name is not one of these temporary files.
    return suffix.empty();
}

} // namespace qv::inline core
