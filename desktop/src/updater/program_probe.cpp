#include "updater/program_probe.hpp"

#include "core/app_config.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "updater/release_target.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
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

qv::Expected<void, std::string> check_elf_header(int program) {
    Elf64_Ehdr header{};
    std::size_t received = 0;
    while (received < sizeof(header)) {
        const ssize_t count = ::pread(program, reinterpret_cast<char*>(&header) + received,
                                      sizeof(header) - received, static_cast<off_t>(received));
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

// In the child: reports errno on `failure` and exits.
[[noreturn]] void report_start_failure(int failure) {
    const int error = errno;
    // Nothing else can be done from the child: a report that was not written reaches the parent
    // as a pipe closed without one, and the exit status says the start failed. The C library
    // marks write's result as one to read, which a cast to void does not silence in GCC.
    [[maybe_unused]] const ssize_t written = ::write(failure, &error, sizeof error);
    ::_exit(127);
}

// Closes every descriptor above the standard ones but `first` and `second` (both above them, in
// either order). Async-signal-safe.
bool close_all_above_standard_but(int first, int second) {
    const auto low = static_cast<unsigned>(std::min(first, second));
    const auto high = static_cast<unsigned>(std::max(first, second));
    const auto lowest = static_cast<unsigned>(STDERR_FILENO + 1);
    return (low == lowest || ::close_range(lowest, low - 1, 0) == 0) &&
           (high <= low + 1 || ::close_range(low + 1, high - 1, 0) == 0) &&
           ::close_range(high + 1, ~0U, 0) == 0;
}

// Runs in the child between fork and exec: only async-signal-safe calls. Starts the file open at
// `program`, standard output on `output`, /dev/null for the rest, no other descriptor, the root
// folder, a session of its own, no signal blocked, SIGPIPE at its default; SIGKILL when the
// launcher thread that started it ends, so that a killed launcher never leaves the program behind.
// Reports errno on `failure` and exits when a step fails.
[[noreturn]] void exec_version_option(pid_t launcher, int program, int output, int failure,
                                      char* const argv[]) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        report_start_failure(failure);
    }
    // The launcher may have ended before the signal was asked for.
    if (::getppid() != launcher) {
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    if (::setsid() < 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 ||
        ::sigaction(SIGPIPE, &default_action, nullptr) != 0) {
        report_start_failure(failure);
    }
    // Without O_CLOEXEC: either lands on its standard number already (the launcher's own being
    // closed) or is closed below. The program's and the pipes' descriptors lie above the standard
    // ones, so none is overwritten here; standard output, the pipe, comes last.
    const int input = ::open("/dev/null", O_RDONLY);
    const int errors = ::open("/dev/null", O_WRONLY);
    if (input < 0 || errors < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
        ::dup2(errors, STDERR_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) {
        report_start_failure(failure);
    }
    // Everything else closes, the program's descriptor and the failure pipe at the exec.
    if (!close_all_above_standard_but(program, failure) || ::chdir("/") != 0) {
        report_start_failure(failure);
    }
    char* const no_environment[] = {nullptr};
    ::fexecve(program, argv, no_environment);
    report_start_failure(failure);
}

// A pipe whose ends lie above the standard descriptors.
qv::Expected<std::array<FileDescriptor, 2>, int> pipe_above_standard_descriptors() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return tl::unexpected(errno);
    }
    std::array<FileDescriptor, 2> pipe = {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
    for (FileDescriptor& end : pipe) {
        if (end.get() <= STDERR_FILENO) {
            const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) {
                return tl::unexpected(errno);
            }
            end = FileDescriptor(moved);
        }
    }
    return pipe;
}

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

qv::Expected<void, std::string> run_version_option(int program,
                                                   const std::filesystem::path& shown_as,
                                                   std::string_view version,
                                                   std::chrono::milliseconds timeout) {
    // The child's own descriptor of the program, above the standard ones that it replaces.
    const FileDescriptor started(::fcntl(program, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!started.is_open()) {
        return Refusal("lancement du nouveau programme : " + system_text(errno));
    }
    auto output = pipe_above_standard_descriptors();
    if (!output) {
        return Refusal("lancement du nouveau programme : " + system_text(output.error()));
    }
    auto failure = pipe_above_standard_descriptors();
    if (!failure) {
        return Refusal("lancement du nouveau programme : " + system_text(failure.error()));
    }
    auto& [read_end, write_end] = *output;
    auto& [failure_read_end, failure_write_end] = *failure;
    std::string name = shown_as.string();
    std::string option(version_option);
    const std::array<char*, 3> argv = {name.data(), option.data(), nullptr};
    const Clock::time_point deadline = Clock::now() + timeout;
    const pid_t launcher = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return Refusal("le nouveau programme ne peut pas être lancé : " + system_text(errno));
    }
    if (pid == 0) {
        exec_version_option(launcher, started.get(), write_end.get(), failure_write_end.get(),
                            argv.data());
    }
    ProbedProcess process(pid);
    // Only the child's copies may stay open, or the pipes never reach their end; Linux releases the
    // descriptors whatever close() answers, and nothing was written through these.
    static_cast<void>(write_end.close());
    static_cast<void>(failure_write_end.close());
    // Nothing comes through the failure pipe once the program has started: the exec closed it.
    int start_error = 0;
    ssize_t reported = 0;
    do {
        reported = ::read(failure_read_end.get(), &start_error, sizeof start_error);
    } while (reported < 0 && errno == EINTR);
    if (reported == sizeof start_error) {
        return Refusal("le nouveau programme ne peut pas être lancé : " + system_text(start_error));
    }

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

qv::Expected<void, std::string> check_program_runs(int program,
                                                   const std::filesystem::path& shown_as,
                                                   std::string_view version,
                                                   std::chrono::milliseconds timeout) {
    if (auto header = check_elf_header(program); !header) {
        return header;
    }
    return run_version_option(program, shown_as, version, timeout);
}

} // namespace qv::updater
