#include "updater/package_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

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
