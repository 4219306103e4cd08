// The game output benchmark's launcher side (scripts/bench-game-output.sh): starts a program the
// way the launch starts the game and drains both its pipes through the output pumps, into the
// launcher log (with its "game-log" events, counted and dropped as a web view would take them)
// and the game log file, then ends once both pumps are done.
//
//   quorvel-game-output-bench <program> <game log file>
#include "core/launcher_log.hpp"
#include "launch/game_output.hpp"
#include "launch/game_process.hpp"
#include "support/headless_shell.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

// Takes the events as the page would and keeps none of them.
class EventSink : public qv::HeadlessShell {
  public:
    void emit_event(std::string_view /*name*/, const qv::json& /*payload*/) override { ++events_; }
    std::size_t events() const { return events_; }

  private:
    std::atomic<std::size_t> events_ = 0; // both pumps send
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program> <game log file>\n", argv[0]);
        return 2;
    }
    EventSink shell;
    qv::set_log_app_handle(&shell);
    auto file = qv::game::GameLogFile::create(argv[2]);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", argv[2], file.error().message().c_str());
        return 1;
    }
    auto process = qv::game::GameProcess::start(argv[1], {}, std::filesystem::current_path());
    if (!process) {
        std::fprintf(stderr, "%s: %s\n", argv[1], process.error().message().c_str());
        return 1;
    }
    const auto pumps =
        qv::game::GameOutputPumps::start(process->take_output(), process->take_errors(), *file);
    // Only the pumps' time is measured, not how the fake game ended.
    static_cast<void>(process->wait());
    if (!pumps->wait_until_drained(std::chrono::minutes(10))) {
        std::fprintf(stderr, "the pumps did not drain\n");
        return 1;
    }
    qv::set_log_app_handle(nullptr);
    return 0;
}
