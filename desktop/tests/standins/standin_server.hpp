#pragma once

#include "standins/test_certificate_authority.hpp"

#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qv::standins {

// An HTTPS server on 127.0.0.1, on a port the system picks, playing an outside service in tests
// and the demo. Register handlers on routes() (plain httplib handlers, content providers
// included), then start(); the server runs on its own thread until the object is destroyed.
//
//     StandinServer server(ca);
//     server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
//         res.set_content("hi", "text/plain");
//     });
//     server.start();
//     client.send(HttpRequest::get(server.url("/hello")));
class StandinServer {
  public:
    // Serves the certificate `ca` made for localhost and 127.0.0.1.
    explicit StandinServer(const TestCertificateAuthority& ca);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Handlers are added before start(): httplib's tables are not guarded while it serves.
    httplib::Server& routes() { return server_; }

    // Binds a free loopback port and serves; returns once the server accepts, so that stop() may
    // come at any time after. Throws std::runtime_error when it cannot bind.
    void start();

    // Stops serving and waits for the requests being handled. A fixture calls it before the
    // stand-ins that the handlers use go away. The destructor does it too.
    void stop();

    int port() const { return port_; }
    std::string base_url() const; // "https://127.0.0.1:<port>"
    std::string url(std::string_view path) const { return base_url() + std::string(path); }

    // For handlers and content providers that play a stalled service: waits for `duration`,
    // returning false early when the server is being stopped, so no test waits for a stall.
    bool pause(std::chrono::milliseconds duration) const;

  private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::condition_variable accepting_changed_;
    bool accepting_ = false;
};

} // namespace qv::standins
