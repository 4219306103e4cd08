#pragma once

#include "core/expected.hpp"
#include "core/files.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::game {

// Each read of a game pipe takes at most this many bytes.
inline constexpr std::size_t game_output_read_bytes = 8192;

// The bytes kept of one line. The log keeps 2,000 characters of a line, at most 4 bytes each
// however the bytes decode; the 8 KiB beyond let a secret of up to 8 KiB that starts within them
// be masked whole. A secret the bound cuts through starts beyond the 2,000th character, so its
// unmasked part is cut from the log too.
inline constexpr std::size_t max_collected_line_bytes = 2000 * 4 + 8192;

// <game folder>/logs/launcher.log: the game's whole output of its last run, written by the two
// output pumps line by line.
class GameLogFile {
  public:
    GameLogFile(FileDescriptor file, std::filesystem::path path)
        : file_(std::move(file)), path_(std::move(path)) {}

    // Puts a new empty file at `path`, in the place of the previous run's. Nothing is written
    // through a link there, nor waited on: a link, a pipe, a socket or a device in the place is
    // replaced, with a line in the launcher log; a folder gives EISDIR.
    static qv::Expected<std::shared_ptr<GameLogFile>, std::error_code>
    create(const std::filesystem::path& path);

    // Writes whole lines, each ended by its line feed, in one piece, never mixed with the other
    // pump's lines. The lines are in the launcher log already: a failed write loses them from the
    // file only, and the first one is reported in the launcher log.
    void write_lines(std::string_view lines);

  private:
    std::mutex mutex_;
    FileDescriptor file_;
    std::filesystem::path path_;
    bool write_failed_ = false;
};

// Cuts a byte stream into lines, keeping at most max_collected_line_bytes of each; the rest of a
// longer line is dropped up to its line feed.
class LineCollector {
  public:
    // Adds bytes; each line they complete goes to `on_line`, without its line feed.
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line);

    // The last line of a stream that ended without a line feed; nullopt when nothing is collected.
    std::optional<std::string> finish();

    std::size_t collected_bytes() const { return line_.size(); }

  private:
    std::string line_;
};

// Copies one pipe of the game to the launcher log (source "jeu", with the "game-log" event) and
// to the game log file, line by line, each line decoded as UTF-8 and sanitized first. Blocks
// until the pipe ends or a read fails.
void pump_game_output(const FileDescriptor& pipe, GameLogFile& file);

// The two pumps of one game run, for the watcher, which reads the game log file once they are
// done.
class GameOutputPumps {
  public:
    // Starts a pump task on standard output, then one on standard error.
    static std::shared_ptr<GameOutputPumps> start(FileDescriptor output, FileDescriptor errors,
                                                  const std::shared_ptr<GameLogFile>& file);

    // True once both pumps have ended; false when `limit` passed first.
    bool wait_until_drained(std::chrono::milliseconds limit);

  private:
    void pump_ended();

    std::mutex mutex_;
    std::condition_variable drained_;
    int running_ = 0;
};

} // namespace qv::game
