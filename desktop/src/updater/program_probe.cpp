#include "updater/program_probe.hpp"

#include "core/app_config.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "updater/release_target.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::updater {

namespace {

using Clock = std::chrono::steady_clock;
using Refusal = tl::unexpected<std::string>;

// A version text and its line feed fit; anything longer is no answer.
constexpr std::size_t max_answer_bytes = 64;
constexpr std::chrono::milliseconds exit_poll_interval{5};

std::string system_text(int error) {
    return std::generic_category().message(error);
}

std::string duration_text(std::chrono::milliseconds duration) {
    return duration.count() % 1000 == 0 ? std::to_string(duration.count() / 1000) + " s"
                                        : std::to_string(duration.count()) + " ms";
}

qv::Expected<void, std::string> check_elf_header(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) {
        return Refusal("ouverture du paquet : " + system_text(errno));
    }
    Elf64_Ehdr header{};
    std::size_t received = 0;
    while (received < sizeof(header)) {
        const ssize_t count = ::read(fd.get(), reinterpret_cast<char*>(&header) + received,
                                     sizeof(header) - received);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Refusal("lecture du paquet : " + system_text(errno));
        }
        if (count == 0) {
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    const std::string_view magic(reinterpret_cast<const char*>(header.e_ident), SELFMAG);
    if (received < sizeof(header) || magic != ELFMAG) {
        return Refusal("le paquet n'est pas un programme ELF (" + std::to_string(received) +
                       (received < sizeof(header) ? " octets)" : " octets lus, en-tête inconnu)"));
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return Refusal("le paquet est un programme ELF qui n'est pas 64 bits petit-boutiste");
    }
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        return Refusal("le paquet est un fichier ELF qui n'est pas un exécutable (type " +
                       std::to_string(header.e_type) + ")");
    }
    if (header.e_machine != program_elf_machine()) {
        return Refusal("le paquet est un programme pour un autre processeur (machine ELF " +
                       std::to_string(header.e_machine) + ", " +
                       std::string(program_architecture()) + " attendu)");
    }
    return {};
}

class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    // Standard output on `output`, /dev/null for the rest, no other descriptor, the root folder;
    // a session of its own, no signal blocked, SIGPIPE at its default.
    int prepare(int output) {
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        const std::array<int, 8> steps = {
            ::posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO),
            ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
            ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0),
            ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1),
            ::posix_spawn_file_actions_addchdir_np(&actions_, "/"),
            ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF),
            ::posix_spawnattr_setsigmask(&attributes_, &none),
            ::posix_spawnattr_setsigdefault(&attributes_, &defaults),
        };
        for (const int failed : steps) {
            if (failed != 0) {
                return failed;
            }
        }
        return 0;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// The started program and its session: killed and waited for unless it ended by itself.
class ProbedProcess {
  public:
    explicit ProbedProcess(pid_t pid) : pid_(pid) {}
    ProbedProcess(const ProbedProcess&) = delete;
    ProbedProcess& operator=(const ProbedProcess&) = delete;
    ~ProbedProcess() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // The wait status once the program has ended, or nothing when it has not by `deadline`.
    std::optional<int> wait_until(Clock::time_point deadline) {
        while (true) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return status;
            }
            if (ended < 0 && errno != EINTR) {
                return std::nullopt;
            }
            if (Clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(exit_poll_interval);
        }
    }

  private:
    pid_t pid_;
};

// Reads what the program writes into `answer` until it closes its output (true), it has written
// more than an answer may hold (true), or the time runs out (false).
bool read_answer(int fd, Clock::time_point deadline, std::string& answer) {
    std::array<char, max_answer_bytes + 1> buffer{};
    while (answer.size() <= max_answer_bytes) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return true;
        }
        answer.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return true;
}

qv::Expected<void, std::string> run_version_option(const std::filesystem::path& file,
                                                   std::string_view version,
                                                   std::chrono::milliseconds timeout) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return Refusal("lancement du nouveau programme : " + system_text(errno));
    }
    const FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    // Above the standard descriptors, so that setting up the child's never overwrites it.
    if (write_end.get() <= STDERR_FILENO) {
        const int moved = ::fcntl(write_end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) {
            return Refusal("lancement du nouveau programme : " + system_text(errno));
        }
        write_end = FileDescriptor(moved);
    }
    SpawnSetup setup;
    if (const int failed = setup.prepare(write_end.get())) {
        return Refusal("lancement du nouveau programme : " + system_text(failed));
    }
    std::string program = std::filesystem::absolute(file).string();
    std::string option(version_option);
    const std::array<char*, 3> argv = {program.data(), option.data(), nullptr};
    const std::array<char*, 1> no_environment = {nullptr};
    const Clock::time_point deadline = Clock::now() + timeout;
    pid_t pid = -1;
    if (const int failed = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                         argv.data(), no_environment.data())) {
        return Refusal("le nouveau programme ne peut pas être lancé : " + system_text(failed));
    }
    ProbedProcess process(pid);
    // Only the child's copy may stay open, or the pipe never reaches its end; Linux releases the
    // descriptor whatever close() answers, and nothing was written through this one.
    static_cast<void>(write_end.close());

    const std::string asked = "à " + option;
    std::string answer;
    const bool closed = read_answer(read_end.get(), deadline, answer);
    if (answer.size() > max_answer_bytes) {
        return Refusal("le nouveau programme a répondu trop longuement " + asked);
    }
    if (!closed && answer.empty()) {
        return Refusal("le nouveau programme n'a pas répondu " + asked + " en " +
                       duration_text(timeout));
    }
    const auto status = closed ? process.wait_until(deadline) : std::nullopt;
    if (!status) {
        return Refusal("le nouveau programme ne s'est pas terminé dans les " +
                       duration_text(timeout) + " après sa réponse " + asked);
    }
    if (WIFSIGNALED(*status)) {
        return Refusal("le nouveau programme a été arrêté par le signal " +
                       std::to_string(WTERMSIG(*status)) + " " + asked);
    }
    if (WEXITSTATUS(*status) != 0) {
        return Refusal("le nouveau programme a répondu " + asked + " avec le code de sortie " +
                       std::to_string(WEXITSTATUS(*status)));
    }
    if (answer != std::string(version) + "\n") {
        const std::string_view line = std::string_view(answer).substr(
            0, answer.ends_with('\n') ? answer.size() - 1 : answer.size());
        return Refusal("le nouveau programme annonce la version « " +
                       printable_excerpt(line, max_answer_bytes) + " » et non " +
                       std::string(version));
    }
    return {};
}

} // namespace

qv::Expected<void, std::string> check_program_runs(const std::filesystem::path& file,
                                                   std::string_view version,
                                                   std::chrono::milliseconds timeout) {
    if (auto header = check_elf_header(file); !header) {
        return header;
    }
    return run_version_option(file, version, timeout);
}

} // namespace qv::updater
