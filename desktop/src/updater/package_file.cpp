#include "updater/package_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

UpdateUnderWay::UpdateUnderWay(const std::filesystem::path& program)
    : folder_(open_program_folder(program)) {
    // Without the lock (a folder that cannot be opened or locked), the update goes on all the
    // same: only the start-up's clean-up may then take its part file away.
    if (folder_.is_open()) {
        static_cast<void>(lock_folder(folder_, LOCK_SH));
    }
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

qv::Expected<void, std::string> PackageFile::replace(const std::filesystem::path& program) {
    const std::filesystem::path previous = previous_program_file(program);
    // One kept program at a time: the one this process runs.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
        return tl::unexpected(cause("remplacement impossible de", previous, errno));
    }
    if (::link(program.c_str(), previous.c_str()) != 0) {
        return tl::unexpected(cause("conservation impossible de", program, errno));
    }
    if (::rename(file_.path().c_str(), program.c_str()) != 0) {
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
