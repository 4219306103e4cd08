#include "launch/game_output.hpp"

#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::game {

qv::Expected<std::shared_ptr<GameLogFile>, std::error_code>
GameLogFile::create(const std::filesystem::path& path) {
    const std::filesystem::path folder_path =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) {
        return tl::unexpected(last_system_error());
    }
    const std::optional<std::string_view> replaced = non_file_entry_text(path);
    auto file = replace_with_new_file_in(folder, path.filename().native());
    if (!file) {
        return tl::unexpected(file.error());
    }
    if (replaced) {
        append_launcher_log("Le journal du jeu " + decode_utf8_lossy(path.native()) + " était " +
                            std::string(*replaced) + " : remplacé par un nouveau fichier.");
    }
    return std::make_shared<GameLogFile>(*std::move(file), path);
}

void GameLogFile::write_lines(std::string_view lines) {
    bool first_failure = false;
    std::error_code error;
    {
        std::lock_guard lock(mutex_);
        error = write_to_descriptor(file_.get(), lines);
        first_failure = error && !std::exchange(write_failed_, true);
    }
    // Once: a game that prints fast would otherwise bury its own lines under this one.
    if (first_failure) {
        append_launcher_log("Erreur : écriture impossible dans le journal du jeu (" +
                            file_failure_text(path_, error) +
                            ") ; la sortie du jeu reste dans ces logs.");
    }
}

void LineCollector::feed(std::string_view bytes,
                         const std::function<void(std::string_view)>& on_line) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::size_t room = max_collected_line_bytes - line_.size();
        line_.append(bytes.substr(0, std::min(end, room)));
        if (end == std::string_view::npos) {
            return;
        }
        on_line(line_);
        line_.clear();
        bytes.remove_prefix(end + 1);
    }
}

std::optional<std::string> LineCollector::finish() {
    if (line_.empty()) {
        return std::nullopt;
    }
    return std::exchange(line_, {});
}

void pump_game_output(const FileDescriptor& pipe, GameLogFile& file) {
    // The lines of one read go to the log together and to the file in one write: a write, or a
    // lock, per line would cost the game output more than everything else done with it.
    std::vector<std::string> lines_read;
    const auto collect = [&lines_read](std::string_view bytes) {
        lines_read.push_back(decode_utf8_lossy(bytes));
    };
    const auto pass_on_lines_read = [&] {
        if (!lines_read.empty()) {
            file.write_lines(append_game_log_lines(std::exchange(lines_read, {})));
        }
    };
    LineCollector collector;
    std::array<char, game_output_read_bytes> buffer{};
    for (;;) {
        const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return;
        }
        if (got == 0) {
            if (const std::optional<std::string> last = collector.finish()) {
                collect(*last);
            }
            pass_on_lines_read();
            return;
        }
        collector.feed({buffer.data(), static_cast<std::size_t>(got)}, collect);
        pass_on_lines_read();
    }
}

std::shared_ptr<GameOutputPumps> GameOutputPumps::start(FileDescriptor output,
                                                        FileDescriptor errors,
                                                        const std::shared_ptr<GameLogFile>& file) {
    auto pumps = std::make_shared<GameOutputPumps>();
    for (FileDescriptor* pipe : {&output, &errors}) {
        {
            std::lock_guard lock(pumps->mutex_);
            ++pumps->running_;
        }
        // A task is copyable; the pipe is not.
        auto owned_pipe = std::make_shared<FileDescriptor>(std::move(*pipe));
        try {
            spawn([pumps, log_file = file, owned_pipe]() mutable {
                pump_game_output(*owned_pipe, *log_file);
                // Drained means nothing of the run is open any more: the pipe and the file
                // go before the waiter hears of it.
                owned_pipe.reset();
                log_file.reset();
                pumps->pump_ended();
            });
        } catch (...) {
            // No worker: the pipe closes unread and the pump counts as ended.
            pumps->pump_ended();
        }
    }
    return pumps;
}

bool GameOutputPumps::wait_until_drained(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return drained_.wait_for(lock, limit, [this] { return running_ == 0; });
}

void GameOutputPumps::pump_ended() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) {
        drained_.notify_all();
    }
}

} // namespace qv::game
