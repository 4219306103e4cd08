#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace qv::updater {

// Where the program that an update replaced stays, beside the new one, until the new one has
// shown its page: ".<name>.previous" in the program's folder.
std::filesystem::path previous_program_file(const std::filesystem::path& program);

// Puts the program kept by the last update back in `program`'s place.
tl::expected<void, std::string> restore_previous_program(const std::filesystem::path& program);

// The new program has shown its page: the one it replaced goes, if it is still there.
void remove_previous_program(const std::filesystem::path& program);

// A new launcher program being received: a hidden temporary file in the running program's
// folder, so that putting it in place is one atomic rename. Removed when it goes, unless it took
// the program's place.
class PackageFile {
  public:
    // Fails (with a French cause) when the folder cannot be written.
    static tl::expected<PackageFile, std::string>
    create_beside(const std::filesystem::path& program);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile();

    const std::filesystem::path& path() const { return path_; }

    // Appends received bytes.
    tl::expected<void, std::string> write(std::string_view bytes);

    // Makes the file executable (0755), flushes it to the disk and closes it: from then on it can
    // be started, and no longer be written.
    tl::expected<void, std::string> seal();

    // Once sealed: keeps `program` as its previous program file (a second name of the same
    // file), then renames this file over `program`. When either step fails, `program` is left as
    // it was and no previous program file stays.
    tl::expected<void, std::string> replace(const std::filesystem::path& program);

  private:
    PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::filesystem::path path_; // empty once moved from or in place
};

} // namespace qv::updater
