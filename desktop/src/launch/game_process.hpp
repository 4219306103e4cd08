#pragma once

#include "core/expected.hpp"
#include "core/files.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <variant>
#include <vector>

namespace qv::game {

// How a program ended: its exit code, or the signal that killed it.
struct ProcessExited {
    int code = 0;
    bool operator==(const ProcessExited&) const = default;
};
struct ProcessKilled {
    int signal = 0;
    bool operator==(const ProcessKilled&) const = default;
};
using ProcessEnd = std::variant<ProcessExited, ProcessKilled>;

// The running game. It has its own session, so it keeps running when the launcher exits or its
// terminal closes. Dropping the handle neither stops nor waits for the program.
class GameProcess {
  public:
    // Starts `program` with `arguments` (after the program itself) in `working_dir`, with the
    // launcher's environment, standard input on /dev/null and standard output and error on two
    // pipes. The program inherits no other descriptor of the launcher.
    static qv::Expected<GameProcess, std::error_code>
    start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::filesystem::path& working_dir);

    GameProcess(GameProcess&& other) noexcept;
    GameProcess& operator=(GameProcess&& other) noexcept;
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    ~GameProcess() = default;

    pid_t id() const { return pid_; }

    // The reading ends of the program's standard output and error; each can be taken once.
    FileDescriptor take_output();
    FileDescriptor take_errors();

    // Waits for the program to end. Once it has answered, the handle has no program any more.
    qv::Expected<ProcessEnd, std::error_code> wait();

  private:
    GameProcess(pid_t pid, FileDescriptor output, FileDescriptor errors);

    pid_t pid_ = -1;
    FileDescriptor output_;
    FileDescriptor errors_;
};

} // namespace qv::game
