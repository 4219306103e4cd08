#include "launch/game_process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace qv::game {

namespace {

std::error_code system_error(int code) {
    return {code, std::generic_category()};
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends close-on-exec and above the standard descriptors, so that setting up the child's
// standard input, output and error never overwrites an end still to be put in place.
qv::Expected<Pipe, std::error_code> make_pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return tl::unexpected(system_error(errno));
    }
    Pipe pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    for (FileDescriptor* end : {&pipe.read, &pipe.write}) {
        if (end->get() <= STDERR_FILENO) {
            const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) {
                return tl::unexpected(system_error(errno));
            }
            *end = FileDescriptor(moved);
        }
    }
    return pipe;
}

class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

// The child's descriptors: /dev/null, the two pipes, nothing else; then its working folder.
int set_up_descriptors(SpawnActions& actions, const Pipe& output, const Pipe& errors,
                       const std::filesystem::path& working_dir) {
    if (const int failed = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO,
                                                              "/dev/null", O_RDONLY, 0)) {
        return failed;
    }
    if (const int failed =
            ::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO)) {
        return failed;
    }
    if (const int failed =
            ::posix_spawn_file_actions_adddup2(actions.get(), errors.write.get(), STDERR_FILENO)) {
        return failed;
    }
    if (const int failed =
            ::posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str())) {
        return failed;
    }
    // Descriptors another thread opens without close-on-exec while the child starts are closed
    // here too.
    return ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

// A session of its own, and the signal state of a program started from a shell: nothing blocked,
// and SIGPIPE back to its default should a library of the launcher have ignored it.
int set_up_attributes(SpawnAttributes& attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (const int failed = ::posix_spawnattr_setflags(attributes.get(),
                                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF)) {
        return failed;
    }
    if (const int failed = ::posix_spawnattr_setsigmask(attributes.get(), &none)) {
        return failed;
    }
    return ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
}

} // namespace

qv::Expected<GameProcess, std::error_code>
GameProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& working_dir) {
    // The child changes folder before it runs the program: a relative path would be looked up
    // from the working folder.
    std::error_code absolute_error;
    const std::filesystem::path program_path = std::filesystem::absolute(program, absolute_error);
    if (absolute_error) {
        return tl::unexpected(absolute_error);
    }
    auto output = make_pipe();
    if (!output) {
        return tl::unexpected(output.error());
    }
    auto errors = make_pipe();
    if (!errors) {
        return tl::unexpected(errors.error());
    }

    std::string program_text = program_path.string();
    std::vector<std::string> argument_texts = arguments;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program_text.data());
    for (std::string& argument : argument_texts) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SpawnActions actions;
    SpawnAttributes attributes;
    int failed = set_up_descriptors(actions, *output, *errors, working_dir);
    if (failed == 0) {
        failed = set_up_attributes(attributes);
    }
    pid_t pid = -1;
    if (failed == 0) {
        failed = ::posix_spawn(&pid, program_text.c_str(), actions.get(), attributes.get(),
                               argv.data(), environ);
    }
    if (failed != 0) {
        return tl::unexpected(system_error(failed));
    }
    // The write ends close here: the pipes end when the program and its children have closed
    // theirs.
    return GameProcess(pid, std::move(output->read), std::move(errors->read));
}

GameProcess::GameProcess(pid_t pid, FileDescriptor output, FileDescriptor errors)
    : pid_(pid), output_(std::move(output)), errors_(std::move(errors)) {}

GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)),
      errors_(std::move(other.errors_)) {}

GameProcess& GameProcess::operator=(GameProcess&& other) noexcept {
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::move(other.output_);
    errors_ = std::move(other.errors_);
    return *this;
}

FileDescriptor GameProcess::take_output() {
    return std::move(output_);
}

FileDescriptor GameProcess::take_errors() {
    return std::move(errors_);
}

qv::Expected<ProcessEnd, std::error_code> GameProcess::wait() {
    if (pid_ < 0) {
        return tl::unexpected(system_error(ECHILD));
    }
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    const int wait_error = errno;
    pid_ = -1;
    if (ended < 0) {
        return tl::unexpected(system_error(wait_error));
    }
    if (WIFSIGNALED(status)) {
        return ProcessKilled{WTERMSIG(status)};
    }
    return ProcessExited{WEXITSTATUS(status)};
}

} // namespace qv::game
