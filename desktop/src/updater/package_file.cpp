#include "updater/package_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qv::updater {

namespace {

std::string cause(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + " : " + std::generic_category().message(error);
}

FileDescriptor open_program_folder(const std::filesystem::path& program) {
    return FileDescriptor(
        ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// flock, again after a signal.
int lock_folder(const FileDescriptor& folder, int operation) {
    int locked = 0;
    do {
        locked = ::flock(folder.get(), operation);
    } while (locked != 0 && errno == EINTR);
    return locked;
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

qv::Expected<void, std::string> restore_previous_program(const std::filesystem::path& program) {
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

std::string package_part_name(const std::filesystem::path& program) {
    return "." + program.filename().string() + ".update";
}

std::optional<UpdateUnderWay> UpdateUnderWay::claim(const std::filesystem::path& program) {
    FileDescriptor folder = open_program_folder(program);
    // Without the lock (a folder that cannot be opened, a file system without locks), the update
    // goes on all the same: it checks and places only the file it holds, so that another update
    // or the start-up's clean-up may at worst make it fail.
    if (folder.is_open() && lock_folder(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return std::nullopt;
    }
    return UpdateUnderWay(std::move(folder));
}

void remove_abandoned_package(const std::filesystem::path& program) {
    if (program.empty()) {
        return;
    }
    const FileDescriptor folder = open_program_folder(program);
    // The lock is exclusive: refused while any update holds the folder. It goes with `folder`.
    if (!folder.is_open() || lock_folder(folder, LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    ::unlinkat(folder.get(), package_part_name(program).c_str(), 0);
}

qv::Expected<PackageFile, std::string> PackageFile::open(game::FetchedFile file) {
    auto held = open_regular_file(file.path(), LinkRule::refuse);
    struct stat status {};
    if (!held || ::fstat(held->descriptor.get(), &status) != 0) {
        const std::error_code error = held ? last_system_error() : held.error();
        // What stands under the part name may not be the file sealed: the start-up's clean-up
        // takes it.
        file.release();
        return tl::unexpected("ouverture du paquet : " + error.message());
    }
    return PackageFile(std::move(file), std::move(*held), status.st_dev, status.st_ino);
}

PackageFile::PackageFile(game::FetchedFile file, RegularFile held, dev_t device, ino_t inode)
    : file_(std::move(file)), held_(std::move(held.descriptor)), size_(held.size), device_(device),
      inode_(inode) {}

PackageFile::~PackageFile() {
    // Another file under the part name is not this one's to remove.
    if (held_.is_open() && !still_named()) {
        file_.release();
    }
}

bool PackageFile::still_named() const {
    struct stat status {};
    return ::lstat(path().c_str(), &status) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
}

qv::Expected<void, std::string> PackageFile::replace(const std::filesystem::path& program) {
    const std::filesystem::path previous = previous_program_file(program);
    // One kept program at a time: the one this process runs.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
        return tl::unexpected(cause("remplacement impossible de", previous, errno));
    }
    if (::link(program.c_str(), previous.c_str()) != 0) {
        return tl::unexpected(cause("conservation impossible de", program, errno));
    }
    // Only the file checked takes the program's place.
    if (!still_named()) {
        ::unlink(previous.c_str());
        return tl::unexpected("remplacement refusé : " + path().string() +
                              " n'est plus le paquet vérifié");
    }
    if (::rename(path().c_str(), program.c_str()) != 0) {
        const int error = errno;
        ::unlink(previous.c_str());
        return tl::unexpected(cause("remplacement impossible de", program, error));
    }
    file_.release();
    // The rename itself survives a crash once the folder is flushed too.
    flush_folder(program.parent_path());
    return {};
}

} // namespace qv::updater
