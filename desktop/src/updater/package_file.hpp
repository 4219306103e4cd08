#pragma once

#include "core/expected.hpp"
#include "core/files.hpp"
#include "download/part_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace qv::updater {

// Where the program that an update replaced stays, beside the new one, until the new one has
// shown its page: ".<name>.previous" in the program's folder.
std::filesystem::path previous_program_file(const std::filesystem::path& program);

// Puts the program kept by the last update back in `program`'s place.
qv::Expected<void, std::string> restore_previous_program(const std::filesystem::path& program);

// The new program has shown its page: the one it replaced goes, if it is still there.
void remove_previous_program(const std::filesystem::path& program);

// The name of a new launcher program's part file while it is received and checked: hidden, in
// the running program's folder, so that putting it in place is one atomic rename.
std::string package_part_name(const std::filesystem::path& program);

// One update of a program at a time, across launcher processes: while it lives, no other update
// of the program at `program` may begin, and the start-up of another launcher process leaves the
// part file alone. It holds an exclusive lock on the program's folder, which goes with the process
// however it ends.
class UpdateUnderWay {
  public:
    // The update of `program` begins; nothing when another update of it is under way, in this
    // process or another.
    static std::optional<UpdateUnderWay> claim(const std::filesystem::path& program);

  private:
    explicit UpdateUnderWay(FileDescriptor folder) : folder_(std::move(folder)) {}

    FileDescriptor folder_;
};

// At start-up: the part file that an update killed midway left beside `program` goes, unless an
// update is under way in another launcher process.
void remove_abandoned_package(const std::filesystem::path& program);

// A new launcher program received whole, sealed (executable, flushed, closed) under its part
// name beside the running one, and held open for reading: its checks read and start the file held,
// and only that file takes the program's place, whatever its part name has come to name meanwhile.
// Removed when it goes, unless it took the program's place or its part name names another file.
class PackageFile {
  public:
    // Holds the sealed file open; or the French cause why it cannot be opened.
    static qv::Expected<PackageFile, std::string> open(game::FetchedFile file);
    PackageFile(PackageFile&&) noexcept = default;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile();

    const std::filesystem::path& path() const { return file_.path(); }
    // The file held, open for reading.
    int descriptor() const { return held_.get(); }
    std::uint64_t size() const { return size_; }

    // Keeps `program` as its previous program file (a second name of the same file), then, while
    // the part name still names the file held, renames it over `program`. When a step fails,
    // `program` is left as it was and no previous program file stays.
    qv::Expected<void, std::string> replace(const std::filesystem::path& program);

  private:
    PackageFile(game::FetchedFile file, RegularFile held, dev_t device, ino_t inode);
    // Whether the part name still names the file held.
    bool still_named() const;

    game::FetchedFile file_;
    FileDescriptor held_;
    std::uint64_t size_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace qv::updater
