#include "core/files.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Closes a descriptor when the scope ends unless it was closed on purpose.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code{} : last_error();
    }

  private:
    int fd_;
};

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(generator() & 0xFFFFFFFF);
}

std::error_code sync_folder(const fs::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return last_error();
    }
    // Some file systems cannot sync a folder; the rename itself has been done.
    if (::fsync(dir.get()) != 0 && errno != EINVAL) {
        return last_error();
    }
    return dir.close();
}

// Writes and syncs the temporary file, then renames it over the target.
std::error_code fill_and_rename(int fd, const fs::path& tmp, const fs::path& path,
                                std::string_view bytes, Descriptor& file) {
    if (auto error = write_to_descriptor(fd, bytes)) {
        return error;
    }
    if (::fsync(fd) != 0) {
        return last_error();
    }
    if (auto error = file.close()) {
        return error;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        return last_error();
    }
    return {};
}

} // namespace

std::error_code write_to_descriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

tl::expected<std::string, std::error_code> read_file(const fs::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return tl::unexpected(last_error());
    }
    std::string content;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(last_error());
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

std::error_code write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access,
                                  std::string_view tmp_name) {
    if (path.filename().empty() || tmp_name.find('/') != std::string_view::npos ||
        tmp_name == "." || tmp_name == "..") {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
    // O_EXCL: the file is ours from its creation, with its final mode, and never a link that
    // someone placed there.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

    fs::path tmp;
    int fd = -1;
    if (!tmp_name.empty()) {
        tmp = folder / tmp_name;
        if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
            return last_error();
        }
        fd = ::open(tmp.c_str(), flags, mode);
    } else {
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = ".";
            name.append(path.filename().string()).append(".tmp-").append(unique_suffix());
            tmp = folder / name;
            fd = ::open(tmp.c_str(), flags, mode);
            if (fd >= 0 || errno != EEXIST) {
                break;
            }
        }
    }
    if (fd < 0) {
        return last_error();
    }
    Descriptor file(fd);
    if (auto error = fill_and_rename(fd, tmp, path, bytes, file)) {
        ::unlink(tmp.c_str());
        return error;
    }
    return sync_folder(folder);
}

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
        if (::mkdir(current.c_str(), mode) == 0) {
            continue;
        }
        if (errno != EEXIST) {
            return last_error();
        }
        struct stat info {};
        if (::stat(current.c_str(), &info) != 0) {
            return last_error();
        }
        if (!S_ISDIR(info.st_mode)) {
            return std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {};
}

tl::expected<fs::path, std::string> safe_join(const fs::path& base, std::string_view relative) {
    if (relative.empty()) {
        return tl::unexpected(std::string("empty path"));
    }
    if (relative.find('\0') != std::string_view::npos) {
        return tl::unexpected(std::string("path holds a NUL byte"));
    }
    if (relative.find('\\') != std::string_view::npos) {
        return tl::unexpected("path holds a backslash: " + std::string(relative));
    }
    if (relative.front() == '/') {
        return tl::unexpected("absolute path: " + std::string(relative));
    }
    const auto ascii_letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    if (relative.size() >= 2 && ascii_letter(relative[0]) && relative[1] == ':') {
        return tl::unexpected("path starts with a drive prefix: " + std::string(relative));
    }
    fs::path joined = base;
    std::string_view rest = relative;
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
        joined /= part;
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return joined;
}

bool is_atomic_write_temporary(std::string_view name) {
    constexpr std::string_view infix = ".tmp-";
    const auto at = name.rfind(infix);
    // At least one character of the target's name between the leading dot and the infix.
    if (!name.starts_with('.') || at == std::string_view::npos || at < 2) {
        return false;
    }
    std::string_view suffix = name.substr(at + infix.size());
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
    return suffix.empty();
}

} // namespace qv
