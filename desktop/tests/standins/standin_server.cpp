#include "standins/standin_server.hpp"

#include <stdexcept>

namespace qv::standins {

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
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("stand-in: no loopback port to bind");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is ignored until the server runs, so the destructor must not come before.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string StandinServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

bool StandinServer::pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    return !stopping_changed_.wait_for(lock, duration, [this] { return stopping_; });
}

} // namespace qv::standins
