#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::testing_support {

// What may stand where a reader expects a regular file.
enum class OddEntry { fifo, socket, folder, device, link };

inline constexpr std::array<OddEntry, 5> odd_entries = {
    OddEntry::fifo, OddEntry::socket, OddEntry::folder, OddEntry::device, OddEntry::link};

// How the launcher's log lines name the entry found.
inline std::string odd_entry_french_name(OddEntry kind) {
    switch (kind) {
    case OddEntry::fifo:
        return "un tube nommé";
    case OddEntry::socket:
        return "une socket";
    case OddEntry::folder:
        return "un dossier";
    case OddEntry::device:
        return "un périphérique";
    case OddEntry::link:
        return "un lien";
    }
    return {};
}

inline std::string_view odd_entry_name(OddEntry kind) {
    switch (kind) {
    case OddEntry::fifo:
        return "a FIFO";
    case OddEntry::socket:
        return "a socket";
    case OddEntry::folder:
        return "a folder";
    case OddEntry::device:
        return "a device node";
    case OddEntry::link:
        return "a link to a good file";
    }
    return "?";
}

// Puts an entry of `kind` at `path` (a link leads to `link_target`); false when this system
// refuses to make it: a device node needs the right to make one.
inline bool make_odd_entry(const std::filesystem::path& path, OddEntry kind,
                           const std::filesystem::path& link_target) {
    std::filesystem::create_directories(path.parent_path());
    switch (kind) {
    case OddEntry::fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case OddEntry::socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.native().size() >= sizeof address.sun_path) {
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.native().size());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound =
            socket >= 0 &&
            ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        return bound;
    }
    case OddEntry::folder:
        return std::filesystem::create_directory(path);
    case OddEntry::device:
        // The numbers of /dev/zero: read without a cap, it never ends.
        return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0;
    case OddEntry::link: {
        std::error_code error;
        std::filesystem::create_symlink(link_target, path, error);
        return !error;
    }
    }
    return false;
}

// Runs `work` on a thread of its own: false when it has not returned within a bound that only a
// reader or writer waiting on an entry reaches. The FIFOs among `fifos` are then opened at both
// ends to let whoever waits on them go.
inline bool answers_at_once(const std::function<void()>& work,
                            const std::vector<std::filesystem::path>& fifos) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    const bool answered = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    std::vector<int> readers;
    if (!answered) {
        for (const std::filesystem::path& fifo : fifos) {
            // A reader lets a writer waiting in its opening through; the writer opened then
            // gives a waiting reader the end of the stream when it closes.
            readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
        }
    }
    worker.join();
    for (const int reader : readers) {
        if (reader >= 0) {
            ::close(reader);
        }
    }
    return answered;
}

inline bool answers_at_once(const std::function<void()>& work, const std::filesystem::path& fifo) {
    return answers_at_once(work, std::vector<std::filesystem::path>{fifo});
}

} // namespace qv::testing_support
