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

} // namespace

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

tl::expected<void, std::string> PackageFile::replace(const std::filesystem::path& program) {
    if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) {
        return tl::unexpected(cause("préparation de", path_, errno));
    }
    // A program still open for writing cannot be started (ETXTBSY): closed before it takes the
    // running program's place, which the restart starts at once.
    if (::close(std::exchange(fd_, -1)) != 0) {
        return tl::unexpected(cause("préparation de", path_, errno));
    }
    if (::rename(path_.c_str(), program.c_str()) != 0) {
        return tl::unexpected(cause("remplacement impossible de", program, errno));
    }
    path_.clear();
    // The rename itself survives a crash once the folder is flushed too.
    if (const int folder =
            ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace qv::updater
