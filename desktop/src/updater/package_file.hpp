#pragma once

#include "core/expected.hpp"
#include "core/files.hpp"
#include "download/part_file.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// While it lives, an update of the program at `program` is known to be under way: the start-up of
// another launcher process leaves its part file alone. It holds a shared lock on the program's
// folder, which goes with the process however it ends.
class UpdateUnderWay {
  public:
    explicit UpdateUnderWay(const std::filesystem::path& program);

  private:
    FileDescriptor folder_;
};

// At start-up: the part file that an update killed midway left beside `program` goes, unless an
// update is under way in another launcher process.
void remove_abandoned_package(const std::filesystem::path& program);

// A new launcher program received whole, sealed (executable, flushed, closed) under its part
// name beside the running one. Removed when it goes, unless it took the program's place.
class PackageFile {
  public:
    explicit PackageFile(game::FetchedFile file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const { return file_.path(); }
    std::uint64_t size() const { return file_.size(); }

    // Keeps `program` as its previous program file (a second name of the same file), then
    // renames this file over `program`. When either step fails, `program` is left as it was and
    // no previous program file stays.
    qv::Expected<void, std::string> replace(const std::filesystem::path& program);

  private:
    game::FetchedFile file_;
};

} // namespace qv::updater
