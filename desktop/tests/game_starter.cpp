// quorvel-game-starter <program> <working folder> [argument...]: starts the program the way the
// launcher starts the game, writes its process id on standard output and exits at once, without
// waiting for it. Tests use it to see the game outlive the launcher.

#include "launch/game_process.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: quorvel-game-starter <program> <working folder> [argument...]\n");
        return 2;
    }
    const std::vector<std::string> arguments(argv + 3, argv + argc);
    auto started = qv::game::GameProcess::start(argv[1], arguments, argv[2]);
    if (!started) {
        std::fprintf(stderr, "quorvel-game-starter: %s\n", started.error().message().c_str());
        return 1;
    }
    std::printf("%d\n", static_cast<int>(started->id()));
    return 0;
}
