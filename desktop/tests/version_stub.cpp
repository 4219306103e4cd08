// quorvel-version-stub: a program that a launcher update can be given as the new launcher. Started
// as `<file> --version` it follows the instructions appended to its own file, after the last line
// "#quorvel-version-stub", one a line:
//
//   print <text>     <text> and a line feed on standard output
//   record <file>    writes to <file> how it was started, one "<key> <value>" a line: one "env" per
//                    variable, one "fd" per open descriptor, "cwd", "own-session" (1 or 0)
//   pid <file>       writes its process id to <file>, whole at once (through a renamed copy)
//   hang             waits until it is killed
//   wait <file>      waits until <file> exists
//   exit <code>      ends with that exit code
//
// At the end of the instructions it exits with 0. With other arguments it exits with 2 at once.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view marker = "\n#quorvel-version-stub\n";

void record(const std::string& file) {
    std::ostringstream out;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        out << "env " << *variable << "\n";
    }
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::stoi(name) != own) {
                out << "fd " << name << "\n";
            }
        }
        ::closedir(folder);
    }
    char cwd[4096] = {};
    out << "cwd " << (::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "?") << "\n";
    out << "own-session " << (::getsid(0) == ::getpid() ? 1 : 0) << "\n";
    std::ofstream(file) << out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != "--version") {
        return 2;
    }
    std::string bytes;
    {
        std::ifstream self("/proc/self/exe", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>());
    }
    const std::size_t start = bytes.rfind(marker);
    if (start == std::string::npos) {
        return 3;
    }
    std::istringstream instructions(bytes.substr(start + marker.size()));
    std::string line;
    while (std::getline(instructions, line)) {
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "print") {
            std::printf("%s\n", rest.c_str());
            std::fflush(stdout);
        } else if (word == "record") {
            record(rest);
        } else if (word == "pid") {
            const std::string copy = rest + ".tmp";
            std::ofstream(copy) << ::getpid();
            std::rename(copy.c_str(), rest.c_str());
        } else if (word == "hang") {
            while (true) {
                ::pause();
            }
        } else if (word == "wait") {
            while (::access(rest.c_str(), F_OK) != 0) {
                ::usleep(5000);
            }
        } else if (word == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    return 0;
}
