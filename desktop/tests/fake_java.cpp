// quorvel-fake-java: plays the game's Java for tests, printing the way the game does. It takes any
// arguments and follows the instruction file that QUORVEL_FAKE_GAME_SCRIPT names, one instruction
// a line (empty lines and lines starting with # are skipped):
//
//   record <file>        writes what the program was given to <file> (whole: through a temporary
//                        file and a rename); one "<key> <value>" a line: "program", one "arg" per
//                        argument, "cwd", one "env" per NAME=value, one "fd" per open descriptor,
//                        "stdin" (what descriptor 0 is), "pid", "ppid", "sid"; in values a
//                        backslash is written \\, a line feed \n and a carriage return \r
//   out <text>           <text> and a line feed on standard output
//   err <text>           <text> and a line feed on standard error
//   put <text>           <text> alone on standard output
//   fill <count> <text>  <text> written <count> times on standard output, no line feed
//   sleep <milliseconds>
//   wait-for <file>      waits until <file> exists
//   touch <file>         creates <file>
//   exit <code>          ends with that exit code
//   signal <name>        ends by the signal (SIGKILL, SIGTERM, ... or its number)
//
// In <text>, \r \n \t \\ and \xHH stand for their bytes, {accessToken} for the argument that
// follows --accessToken and {property:<name>} for the value of the argument -D<name>=<value>.
// Without the variable it runs the built-in script below. At the end of the instructions it exits
// with 0.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view built_in_script =
    R"(out [main/INFO]: Loading Minecraft with Fabric Loader\r
out [main/INFO]: Setting user token {accessToken}
err [main/WARN]: Unreadable bytes: \xff\xfe
out [Render thread/INFO]: Stopping!
)";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "quorvel-fake-java: %s\n", message.c_str());
    std::_Exit(120);
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail("écriture impossible");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    fail(std::string("chiffre hexadécimal attendu : ") + c);
}

// What the program was given that the instructions may print back.
struct GivenArguments {
    std::string access_token;
    std::vector<std::string> all;

    std::string property(std::string_view name) const {
        const std::string prefix = "-D" + std::string(name) + "=";
        for (const std::string& argument : all) {
            if (argument.starts_with(prefix)) {
                return argument.substr(prefix.size());
            }
        }
        return {};
    }
};

std::string expand(std::string_view text, const GivenArguments& given) {
    constexpr std::string_view token_name = "{accessToken}";
    constexpr std::string_view property_start = "{property:";
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with(token_name)) {
            bytes += given.access_token;
            i += token_name.size() - 1;
            continue;
        }
        if (text.substr(i).starts_with(property_start)) {
            const std::size_t end = text.find('}', i);
            if (end == std::string_view::npos) {
                fail("} attendu : " + std::string(text));
            }
            bytes += given.property(
                text.substr(i + property_start.size(), end - i - property_start.size()));
            i = end;
            continue;
        }
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char escaped = text[++i];
        if (escaped == 'r') {
            bytes += '\r';
        } else if (escaped == 'n') {
            bytes += '\n';
        } else if (escaped == 't') {
            bytes += '\t';
        } else if (escaped == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += escaped;
        }
    }
    return bytes;
}

std::string escape(std::string_view value) {
    std::string text;
    for (const char c : value) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else {
            text += c;
        }
    }
    return text;
}

std::string link_target(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return target;
}

void record(const std::string& file, int argc, char** argv) {
    std::ostringstream out;
    out << "program " << escape(argv[0]) << '\n';
    for (int i = 1; i < argc; ++i) {
        out << "arg " << escape(argv[i]) << '\n';
    }
    out << "cwd " << escape(link_target("/proc/self/cwd")) << '\n';
    for (char** variable = environ; *variable != nullptr; ++variable) {
        out << "env " << escape(*variable) << '\n';
    }
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        fail("/proc/self/fd illisible");
    }
    while (const dirent* entry = ::readdir(descriptors)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::stoi(name) != ::dirfd(descriptors)) {
            out << "fd " << name << '\n';
        }
    }
    ::closedir(descriptors);
    out << "stdin " << escape(link_target("/proc/self/fd/0")) << '\n';
    out << "pid " << ::getpid() << '\n' << "ppid " << ::getppid() << '\n';
    out << "sid " << ::getsid(0) << '\n';

    const std::string temporary = file + ".part";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << out.str();
        if (!stream.flush()) {
            fail("écriture impossible : " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        fail("renommage impossible : " + file);
    }
}

int signal_number(const std::string& name) {
    std::string_view short_name = name;
    if (short_name.starts_with("SIG")) {
        short_name.remove_prefix(3);
    }
    for (int number = 1; number < NSIG; ++number) {
        const char* abbreviation = ::sigabbrev_np(number);
        if (abbreviation != nullptr && short_name == abbreviation) {
            return number;
        }
    }
    return std::stoi(name);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string read_script() {
    const char* path = std::getenv("QUORVEL_FAKE_GAME_SCRIPT");
    if (path == nullptr) {
        return std::string(built_in_script);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(std::string("instructions illisibles : ") + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    GivenArguments given;
    for (int i = 1; i < argc; ++i) {
        given.all.emplace_back(argv[i]);
        if (i + 1 < argc && std::string_view(argv[i]) == "--accessToken") {
            given.access_token = argv[i + 1];
        }
    }

    std::istringstream script(read_script());
    for (std::string line; std::getline(script, line);) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "record") {
            record(argument, argc, argv);
        } else if (command == "out") {
            write_all(STDOUT_FILENO, expand(argument, given) + '\n');
        } else if (command == "err") {
            write_all(STDERR_FILENO, expand(argument, given) + '\n');
        } else if (command == "put") {
            write_all(STDOUT_FILENO, expand(argument, given));
        } else if (command == "fill") {
            const std::size_t count_end = argument.find(' ');
            const std::size_t count = std::stoul(argument.substr(0, count_end));
            const std::string piece =
                count_end == std::string::npos
                    ? ""
                    : expand(argument.substr(count_end + 1), GivenArguments{});
            std::string block;
            for (std::size_t written = 0; written < count; ++written) {
                block += piece;
                if (block.size() >= 65536 || written + 1 == count) {
                    write_all(STDOUT_FILENO, block);
                    block.clear();
                }
            }
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argument)));
        } else if (command == "wait-for") {
            while (!exists(argument)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (command == "touch") {
            std::ofstream created(argument, std::ios::app);
        } else if (command == "exit") {
            return std::stoi(argument);
        } else if (command == "signal") {
            const int number = signal_number(argument);
            std::signal(number, SIG_DFL);
            std::raise(number);
            fail("le signal " + argument + " n'a pas arrêté le programme");
        } else {
            fail("instruction inconnue : " + line);
        }
    }
    return 0;
}
