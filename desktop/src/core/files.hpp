#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace qv::inline core {

namespace fs = std::filesystem;

enum class FileAccess {
    normal,     // 0644 files
    owner_only, // 0600 files, for secrets and keys
};

// An open file or folder descriptor, closed when the object goes.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now, with close()'s error.
    [[nodiscard]] std::error_code close();

  private:
    int fd_ = -1;
};

// errno after a failed system call, as an error code.
[[nodiscard]] std::error_code last_system_error();

// "<path> : <error message>" for the logs, the path's bytes shown as text.
std::string file_failure_text(const fs::path& path, const std::error_code& error);

// Whether the file read may be reached through a symbolic link in the last part of its path:
// `follow` for a file the player named, `refuse` for the launcher's own files, where a link is
// never meant.
enum class LinkRule { follow, refuse };

// A regular file open for reading, and its size when it was opened.
struct RegularFile {
    FileDescriptor descriptor;
    std::uint64_t size = 0;
};

// The largest of the small files the launcher keeps for itself (settings, the accounts index and
// tokens, installed.json, markers), each a few hundred bytes: one past it is damaged.
inline constexpr std::uint64_t max_state_file_bytes = 1024 * 1024;

// Opens a regular file for reading, never waiting to do so (a pipe without a writer, a device):
// a folder gives EISDIR, a link refused by `links` ELOOP, another kind of file (a pipe, a socket,
// a device) EINVAL or the opening's own error. Every file the launcher reads, its own and the
// game folder's alike, is opened by it.
qv::Expected<RegularFile, std::error_code> open_regular_file(const fs::path& path, LinkRule links);

// open_regular_file for the entry `name` of an open folder.
qv::Expected<RegularFile, std::error_code>
open_regular_file_in(const FileDescriptor& folder, const std::string& name, LinkRule links);

// A whole regular file of at most `max_bytes`, opened by open_regular_file and read through that
// descriptor: its size is checked before a byte is read, and the reading stops past the cap should
// the file grow meanwhile. A file over the cap gives EFBIG.
qv::Expected<std::string, std::error_code>
read_regular_file(const fs::path& path, std::uint64_t max_bytes, LinkRule links);

// The last `max_bytes` of a regular file opened by open_regular_file, from the start of a line
// when the file is longer: a log's end without a cut first line, whatever the log's size.
qv::Expected<std::string, std::error_code> read_file_tail(const fs::path& path,
                                                          std::size_t max_bytes, LinkRule links);

// Writes all the bytes to an open descriptor, going on after interrupted or partial writes.
[[nodiscard]] std::error_code write_to_descriptor(int fd, std::string_view bytes);

// Copies the first `size` bytes of `source` to the same offsets of `target` and sets the target's
// size to `size`. Only the source's data ranges are read: its holes stay holes, as cp leaves them.
[[nodiscard]] std::error_code copy_file_data(int source, int target, std::uint64_t size);

// Writes a file whole and atomically: a temporary file in the same folder, fsync, rename over the
// target, fsync of the folder. A reader sees the old content or the new, never a part. The
// temporary file is `tmp_name` in the same folder when given, else a unique hidden name.
[[nodiscard]] std::error_code write_file_atomic(const fs::path& path, std::string_view bytes,
                                                FileAccess access = FileAccess::normal,
                                                std::string_view tmp_name = {});

// write_file_atomic for the file `name` of an open folder.
[[nodiscard]] std::error_code write_file_atomic_in(const FileDescriptor& folder,
                                                   std::string_view name, std::string_view bytes,
                                                   FileAccess access = FileAccess::normal,
                                                   std::string_view tmp_name = {});

// A new empty file `name` of an open folder, open for writing, put in the place of what stood
// there: an old file, a link (what it led to is left alone), a pipe, a socket or a device. Made
// as write_file_atomic_in makes its file, so nothing is ever written through a link nor waited
// on; a folder in the place gives EISDIR.
qv::Expected<FileDescriptor, std::error_code> replace_with_new_file_in(const FileDescriptor& folder,
                                                                       std::string_view name);

// What stands at `path` when it is there and is not a regular file, named for a log line ("un
// lien", "un dossier", "un tube nommé", "une socket", "un périphérique"): the entry itself, never
// what a link leads to. nullopt for a regular file or a missing entry.
std::optional<std::string_view> non_file_entry_text(const fs::path& path);

// Renames `from` to `to` only while nothing stands at `to`: a taken name gives EEXIST and both
// entries stay as they were.
[[nodiscard]] std::error_code rename_no_replace(const fs::path& from, const fs::path& to);

// Writes the content of a new file through its descriptor.
using FileFiller = std::function<std::error_code(int fd)>;

// write_file_atomic_in with the content written by `fill`. A failed fill leaves no file behind
// and the target as it was.
[[nodiscard]] std::error_code fill_file_atomic_in(const FileDescriptor& folder,
                                                  std::string_view name, const FileFiller& fill,
                                                  FileAccess access = FileAccess::normal,
                                                  std::string_view tmp_name = {});

// Creates a folder and its parents; with owner_only the folders it creates are 0700.
[[nodiscard]] std::error_code create_dirs(const fs::path& path,
                                          FileAccess access = FileAccess::normal);

// The folder `path`, which must lie beneath `root`, opened part by part from `root` without
// following any link, the missing folders created (0755). A link standing where a folder belongs
// is replaced by a new empty folder; what it pointed to is left alone. So whatever links a
// downloaded tree holds, nothing written through the folder lands outside `root`.
qv::Expected<FileDescriptor, std::error_code> open_folder_beneath(const fs::path& root,
                                                                  const fs::path& path);

// The folder `path` (followed as given), created with its parents when missing.
qv::Expected<FileDescriptor, std::error_code> open_or_create_folder(const fs::path& path);

// The child folder `name` of an open folder, as open_folder_beneath opens each part: never
// through a link, created when missing, and made anew when a link stands in its place.
qv::Expected<FileDescriptor, std::error_code> open_child_folder(const FileDescriptor& parent,
                                                                const std::string& name);

// create_dirs and write_file_atomic for paths beneath `root`, reached as open_folder_beneath does;
// the file itself is replaced, never written through a link standing in its place.
[[nodiscard]] std::error_code create_dirs_beneath(const fs::path& root, const fs::path& path);
[[nodiscard]] std::error_code write_file_atomic_beneath(const fs::path& root, const fs::path& path,
                                                        std::string_view bytes);

// Whether `name` can only name an entry of the folder it is used in: not empty, not "." nor "..",
// without "/" or NUL.
bool is_plain_name(std::string_view name);

// Joins a relative path from outside input under `base`. Refuses absolute paths, "..", "." and
// empty parts, backslashes and drive prefixes; the error text says why (for the logs).
qv::Expected<fs::path, std::string> safe_join(const fs::path& base, std::string_view relative);

// Whether `name` is that of a temporary file write_file_atomic makes when given no `tmp_name`
// (".<name>.tmp-<pid>-<counter>-<random>"): one a killed process left behind.
bool is_atomic_write_temporary(std::string_view name);

} // namespace qv::inline core
