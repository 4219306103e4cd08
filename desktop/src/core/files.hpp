#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace qv {

namespace fs = std::filesystem;

enum class FileAccess {
    normal,     // 0644 files
    owner_only, // 0600 files, for secrets and keys
};

// Reads a whole file.
tl::expected<std::string, std::error_code> read_file(const fs::path& path);

// Writes all the bytes to an open descriptor, going on after interrupted or partial writes.
std::error_code write_to_descriptor(int fd, std::string_view bytes);

// Writes a file whole and atomically: a temporary file in the same folder, fsync, rename over the
// target, fsync of the folder. A reader sees the old content or the new, never a part. The
// temporary file is `tmp_name` in the same folder when given, else a unique hidden name.
std::error_code write_file_atomic(const fs::path& path, std::string_view bytes,
                                  FileAccess access = FileAccess::normal,
                                  std::string_view tmp_name = {});

// Creates a folder and its parents; with owner_only the folders it creates are 0700.
std::error_code create_dirs(const fs::path& path, FileAccess access = FileAccess::normal);

// Joins a relative path from outside input under `base`. Refuses absolute paths, "..", "." and
// empty parts, backslashes and drive prefixes; the error text says why (for the logs).
tl::expected<fs::path, std::string> safe_join(const fs::path& base, std::string_view relative);

// Whether `name` is that of a temporary file write_file_atomic makes when given no `tmp_name`
// (".<name>.tmp-<pid>-<counter>-<random>"): one a killed process left behind.
bool is_atomic_write_temporary(std::string_view name);

} // namespace qv
