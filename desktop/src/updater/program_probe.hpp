#pragma once

#include "core/expected.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::updater {

// The longest a new program may take to answer the version option.
inline constexpr std::chrono::milliseconds version_answer_timeout = std::chrono::seconds(10);

// Nothing when the program open at `program` runs here as version `version`: an ELF executable of
// this build's processor (64-bit, little-endian) that, started with the version option alone,
// prints `version` and a line feed, then exits with status 0, all within `timeout`. The file
// started is the one open at `program`, whatever its name has come to mean meanwhile; `shown_as`
// is only its name for the started program. It runs with an empty environment, in the root folder,
// in a session of its own, with /dev/null as standard input and error, its output in a pipe (read
// up to a few bytes) and no other descriptor; past the time it is killed with everything of its
// session, and it is killed too should the launcher end first. Else the French cause of the
// refusal. The file is only read, never started, unless its header is that of such a program.
qv::Expected<void, std::string> check_program_runs(int program,
                                                   const std::filesystem::path& shown_as,
                                                   std::string_view version,
                                                   std::chrono::milliseconds timeout);

} // namespace qv::updater
