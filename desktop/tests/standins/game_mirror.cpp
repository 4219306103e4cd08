#include "standins/game_mirror.hpp"

#include <algorithm>
#include <sys/socket.h>
#include <utility>

namespace qv::standins {

namespace {

constexpr std::size_t piece_size = 64 * 1024;
constexpr std::size_t server_threads = 48;
constexpr const char* octet_stream = "application/octet-stream";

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

void GameMirror::set_body_pace(std::chrono::milliseconds pause) {
    std::scoped_lock lock(mutex_);
    pace_ = pause;
}

std::size_t GameMirror::peak_concurrent_bodies() const {
    std::scoped_lock lock(mutex_);
    return peak_sending_;
}

void GameMirror::answer(const httplib::Request& request, httplib::Response& response) {
    std::optional<MirrorReply> scripted;
    std::shared_ptr<const std::string> bytes;
    {
        std::scoped_lock lock(mutex_);
        requests_.push_back({request.path, request.headers});
        if (auto script = scripts_.find(request.path);
            script != scripts_.end() && !script->second.empty()) {
            scripted = std::move(script->second.front());
            script->second.erase(script->second.begin());
        } else if (auto file = files_.find(request.path); file != files_.end()) {
            bytes = file->second;
        }
    }
    if (scripted) {
        send_body(response, scripted->status,
                  std::make_shared<const std::string>(std::move(scripted->body)),
                  scripted->cut_body);
    } else if (bytes) {
        send_body(response, 200, std::move(bytes), false);
    } else {
        response.status = 404;
        response.set_content("Not Found", "text/plain");
    }
}

void GameMirror::send_body(httplib::Response& response, int status,
                           std::shared_ptr<const std::string> bytes, bool cut) {
    response.status = status;
    if (bytes->empty()) {
        response.set_content("", octet_stream);
        return;
    }
    // Whether this body is being counted as one being sent; shared by the provider and the
    // releaser, which httplib calls on the server thread that sends the response.
    auto counted = std::make_shared<bool>(false);
    const std::size_t length = bytes->size();
    const std::size_t sent_length = cut ? length / 2 : length;
    response.set_content_provider(
        length, octet_stream,
        [this, bytes, counted, sent_length](std::size_t offset, std::size_t,
                                            httplib::DataSink& sink) {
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
                return false;
            }
            const std::size_t piece = std::min(piece_size, sent_length - offset);
            const bool last = offset + piece >= sent_length;
            // Counted out before the last write, so that a client starting its next transfer
            // once this one is complete never sees it still counted.
            if (last) {
                body_ended();
                *counted = false;
            }
            if (piece > 0 && !sink.write(bytes->data() + offset, piece)) {
                return false;
            }
            return !(last && sent_length < bytes->size());
        },
        [this, counted](bool) {
            if (*counted) {
                body_ended();
            }
        });
}

void GameMirror::body_started() {
    std::scoped_lock lock(mutex_);
    ++sending_;
    peak_sending_ = std::max(peak_sending_, sending_);
}

void GameMirror::body_ended() {
    std::scoped_lock lock(mutex_);
    --sending_;
}

} // namespace qv::standins
