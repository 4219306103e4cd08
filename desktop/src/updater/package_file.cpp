#include "updater/package_file.hpp"

#include "core/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::updater {

namespace {

std::string cause(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + " : " + std::generic_category().message(error);
}

void flush_folder(const std::filesystem::path& folder) {
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::filesystem::path previous_program_file(const std::filesystem::path& program) {
    return program.parent_path() / ("." + program.filename().string() + ".previous");
}

tl::expected<void, std::string> restore_previous_program(const std::filesystem::path& program) {
    const std::filesystem::path previous = previous_program_file(program);
    if (::rename(previous.c_str(), program.c_str()) != 0) {
        return tl::unexpected(cause("remise en place impossible de", previous, errno));
    }
    flush_folder(program.parent_path());
    return {};
}

void remove_previous_program(const std::filesystem::path& program) {
    if (!program.empty()) {
        ::unlink(previous_program_file(program).c_str());
    }
}

tl::expected<PackageFile, std::string>
PackageFile::create_beside(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path();
    std::string pattern = (folder / ("." + program.filename().string() + ".update-XXXXXX"));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return tl::unexpected(
            cause("impossible d'écrire dans le dossier du launcher", folder, errno));
    }
    return PackageFile(fd, std::filesystem::path(name.data()));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

PackageFile::~PackageFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

tl::expected<void, std::string> PackageFile::write(std::string_view bytes) {
    if (const std::error_code error = write_to_descriptor(fd_, bytes)) {
        return tl::unexpected(cause("écriture de", path_, error.value()));
    }
    return {};
}

tl::expected<void, std::string> PackageFile::seal() {
    if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) {
        return tl::unexpected(cause("préparation de", path_, errno));
    }
    // A program still open for writing cannot be started (ETXTBSY).
    if (::close(std::exchange(fd_, -1)) != 0) {
        return tl::unexpected(cause("préparation de", path_, errno));
    }
    return {};
}

tl::expected<void, std::string> PackageFile::replace(const std::filesystem::path& program) {
    const std::filesystem::path previous = previous_program_file(program);
    // One kept program at a time: the one this process runs.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
        return tl::unexpected(cause("remplacement impossible de", previous, errno));
    }
    if (::link(program.c_str(), previous.c_str()) != 0) {
        return tl::unexpected(cause("conservation impossible de", program, errno));
    }
    if (::rename(path_.c_str(), program.c_str()) != 0) {
        const int error = errno;
        ::unlink(previous.c_str());
        return tl::unexpected(cause("remplacement impossible de", program, error));
    }
    path_.clear();
    // The rename itself survives a crash once the folder is flushed too.
    flush_folder(program.parent_path());
    return {};
}

} // namespace qv::updater
