#include "standins/game_mirror.hpp"

#include <algorithm>
#include <cstdint>
#include <sys/socket.h>
#include <utility>

namespace qv::standins {

namespace {

constexpr std::size_t piece_size = 64 * 1024;
constexpr std::size_t server_threads = 48;
constexpr const char* octet_stream = "application/octet-stream";

// What a content provider did with one piece of a body.
enum class Piece : std::uint8_t {
    more, // sent, more to come
    last, // sent, and the body is complete
    stop, // the body ends here without its end, or the client is gone
};

} // namespace

GameMirror::GameMirror(StandinServer& server) : server_(server) {
    httplib::Server& routes = server.routes();
    routes.set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        listen_socket_ = socket;
    });
    // A download client opens a dozen connections at once and reuses each for many files. httplib
    // listens with a backlog of 5, so most of such a burst would lose its SYN and retry a second
    // later: widen it. The server is bound and listening when it builds its task queue.
    routes.new_task_queue = [this] {
        ::listen(listen_socket_, SOMAXCONN);
        return new httplib::ThreadPool(server_threads);
    };
    routes.set_keep_alive_max_count(100000);
    routes.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
}

void GameMirror::put(std::string path, std::string bytes) {
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    std::scoped_lock lock(mutex_);
    files_.insert_or_assign(std::move(path), std::move(shared));
}

void GameMirror::put_all(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
        put(path, bytes);
    }
}

void GameMirror::script(std::string path, std::vector<MirrorReply> replies) {
    std::scoped_lock lock(mutex_);
    scripts_.insert_or_assign(std::move(path), std::move(replies));
}

std::vector<std::string> GameMirror::requested_paths() const {
    std::scoped_lock lock(mutex_);
    std::vector<std::string> paths;
    paths.reserve(requests_.size());
    for (const Request& request : requests_) {
        paths.push_back(request.path);
    }
    return paths;
}

std::size_t GameMirror::requests_to(std::string_view path) const {
    std::scoped_lock lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; }));
}

std::optional<std::string> GameMirror::last_header(std::string_view path,
                                                   const std::string& name) const {
    std::scoped_lock lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->path != path) {
            continue;
        }
        const auto header = it->headers.find(name);
        if (header == it->headers.end()) {
            return std::nullopt;
        }
        return header->second;
    }
    return std::nullopt;
}

void GameMirror::clear_requests() {
    std::scoped_lock lock(mutex_);
    requests_.clear();
}

std::vector<std::size_t> GameMirror::body_bytes_sent(std::string_view path) const {
    std::scoped_lock lock(mutex_);
    std::vector<std::size_t> counts;
    for (const Request& request : requests_) {
        if (request.path == path) {
            counts.push_back(request.body_sent->load());
        }
    }
    return counts;
}

void GameMirror::set_body_pace(std::chrono::milliseconds pause) {
    std::scoped_lock lock(mutex_);
    pace_ = pause;
}

std::size_t GameMirror::peak_concurrent_bodies() const {
    std::scoped_lock lock(mutex_);
    return peak_sending_;
}

void GameMirror::answer(const httplib::Request& request, httplib::Response& response) {
    MirrorReply reply;
    std::shared_ptr<const std::string> bytes;
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    {
        std::scoped_lock lock(mutex_);
        requests_.push_back({request.path, request.headers, sent});
        if (auto script = scripts_.find(request.path);
            script != scripts_.end() && !script->second.empty()) {
            reply = std::move(script->second.front());
            script->second.erase(script->second.begin());
            bytes = std::make_shared<const std::string>(std::move(reply.body));
        } else if (auto file = files_.find(request.path); file != files_.end()) {
            bytes = file->second;
        }
    }
    if (!bytes) {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
    }
    send_body(response, reply, std::move(bytes), std::move(sent));
}

void GameMirror::send_body(httplib::Response& response, const MirrorReply& reply,
                           std::shared_ptr<const std::string> bytes, ByteCount sent) {
    response.status = reply.status;
    if (bytes->empty()) {
        response.set_content("", octet_stream);
        return;
    }
    const std::size_t length = bytes->size();
    const bool repeated = reply.repeat_up_to > 0;
    // How many bytes go out in all, and whether the body then ends as announced.
    std::size_t sent_length = length;
    if (repeated) {
        sent_length = reply.repeat_up_to;
    } else if (reply.cut_body) {
        sent_length = length / 2;
    }
    const bool completes = !repeated && !reply.cut_body;
    // Whether this body is being counted as one being sent; shared by the provider and the
    // releaser, which httplib calls on the server thread that sends the response.
    auto counted = std::make_shared<bool>(false);
    // Sends the piece at `offset`.
    auto send_piece = [this, bytes = std::move(bytes), counted, sent = std::move(sent), sent_length,
                       completes](std::size_t offset, httplib::DataSink& sink) -> Piece {
        if (offset == 0) {
            body_started();
            *counted = true;
        }
        std::chrono::milliseconds pace;
        {
            std::scoped_lock lock(mutex_);
            pace = pace_;
        }
        if (pace.count() > 0 && !server_.pause(pace)) {
            return Piece::stop;
        }
        const std::size_t from = offset % bytes->size();
        const std::size_t piece =
            std::min({piece_size, bytes->size() - from, sent_length - offset});
        const bool last = offset + piece >= sent_length;
        // Counted out before the last write, so that a client starting its next transfer
        // once this one is complete never sees it still counted.
        if (last) {
            body_ended();
            *counted = false;
        }
        // Counted before it goes, and kept when the write fails (some of it may have gone), so
        // that a client never holds bytes the count lacks.
        *sent += piece;
        if (piece > 0 && !sink.write(bytes->data() + from, piece)) {
            return Piece::stop;
        }
        if (!last) {
            return Piece::more;
        }
        return completes ? Piece::last : Piece::stop;
    };
    auto release = [this, counted](bool) {
        if (*counted) {
            body_ended();
        }
    };
    if (repeated || reply.unannounced_length) {
        response.set_chunked_content_provider(
            octet_stream,
            [send_piece](std::size_t offset, httplib::DataSink& sink) {
                const Piece piece = send_piece(offset, sink);
                if (piece == Piece::last) {
                    sink.done();
                }
                return piece != Piece::stop;
            },
            release);
        return;
    }
    response.set_content_provider(
        length, octet_stream,
        [send_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return send_piece(offset, sink) != Piece::stop;
        },
        release);
}

void GameMirror::body_started() {
    std::unique_lock lock(mutex_);
    ++sending_;
    peak_sending_ = std::max(peak_sending_, sending_);
    // The hold opens once for all: the first body that goes may end before the others wake.
    if (sending_ >= held_until_) {
        held_until_ = 0;
        sending_changed_.notify_all();
    }
    sending_changed_.wait_for(lock, std::chrono::minutes(1), [this] { return held_until_ == 0; });
}

void GameMirror::hold_bodies_until(std::size_t count) {
    std::scoped_lock lock(mutex_);
    held_until_ = count;
}

void GameMirror::body_ended() {
    std::scoped_lock lock(mutex_);
    --sending_;
}

} // namespace qv::standins
