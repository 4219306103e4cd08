#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace qv::updater {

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

    // Makes the file executable (0755), flushes it to the disk and renames it over `program`.
    tl::expected<void, std::string> replace(const std::filesystem::path& program);

  private:
    PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::filesystem::path path_; // empty once moved from or in place
};

} // namespace qv::updater
