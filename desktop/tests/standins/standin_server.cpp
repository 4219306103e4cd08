#include "standins/standin_server.hpp"

#include <mutex>
#include <stdexcept>

namespace qv::standins {

namespace {

// httplib builds some of its tables on the first request it reads, as function statics. Its code
// is not built for the thread sanitizer, which does not see a later reader check that such a
// static is built, and takes two server threads reading their first requests at once for a race
// on it. One request served alone, before any stand-in serves, builds those tables where the
// sanitizer sees it happen before every later server thread.
void build_httplib_tables() {
    static std::once_flag built;
    std::call_once(built, [] {
        httplib::Server server;
        server.Get("/", [](const httplib::Request&, httplib::Response&) {});
        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            return;
        }
        std::thread serving([&server] { server.listen_after_bind(); });
        // Only the tables the request builds matter, not its answer.
        static_cast<void>(httplib::Client("127.0.0.1", port).Get("/"));
        server.stop();
        serving.join();
    });
}

} // namespace

StandinServer::StandinServer(const TestCertificateAuthority& ca)
    : server_(ca.server_certificate_file().c_str(), ca.server_key_file().c_str()) {
    if (!server_.is_valid()) {
        throw std::runtime_error("stand-in: the TLS server cannot be set up");
    }
    // A client that keeps an idle connection open must not hold up the stop for long.
    server_.set_keep_alive_timeout(1);
    server_.set_tcp_nodelay(true);
}

StandinServer::~StandinServer() {
    stop();
}

void StandinServer::stop() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    stopping_changed_.notify_all();
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

void StandinServer::start() {
    build_httplib_tables();
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("stand-in: no loopback port to bind");
    }
    // The server thread makes its task queue as the last step before it accepts (a stand-in may
    // still set up the listening socket in it). Until then stop() would be ignored, or would close
    // the socket under that setup, so start() returns only once it is done.
    server_.new_task_queue = [this, make_queue = std::move(server_.new_task_queue)] {
        httplib::TaskQueue* queue = make_queue();
        {
            std::scoped_lock lock(mutex_);
            accepting_ = true;
        }
        accepting_changed_.notify_all();
        return queue;
    };
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    std::unique_lock lock(mutex_);
    accepting_changed_.wait(lock, [this] { return accepting_; });
}

std::string StandinServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

bool StandinServer::pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    return !stopping_changed_.wait_for(lock, duration, [this] { return stopping_; });
}

} // namespace qv::standins
