#pragma once

#include "standins/standin_server.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::standins {

// One scripted answer of the mirror, in place of the file's bytes.
struct MirrorReply {
    int status = 200;
    std::string body{};
    // Announces the whole body's length, sends half of it, then closes the connection.
    bool cut_body = false;
    // Sends the body without announcing its length (chunked), so that it may run past what the
    // client expects.
    bool unannounced_length = false;
    // Sends the body over and over without announcing a length until this many bytes went out,
    // then closes the connection: a body without end for a client that must stop well before.
    std::size_t repeat_up_to = 0;
};

// A file mirror: GET on any path answers the bytes put there, or 404. Plays the publisher's
// download servers and the community API's file downloads in the game install tests and the
// install benchmark. Every body goes out through a content provider, so a test can slow bodies
// down, cut them, make them longer than announced or endless, count how many are being sent at
// once and how many bytes of each went out. Thread-safe.
//
//     GameMirror mirror(server);
//     mirror.put("/libraries/a.jar", bytes);
//     mirror.script("/libraries/a.jar", {{.status = 404}, {.status = 404}});
//     server.start();
class GameMirror {
  public:
    // Registers a GET route for every path on `server`, which must not be started yet, and gives
    // the server enough worker threads for many transfers at once.
    explicit GameMirror(StandinServer& server);
    GameMirror(const GameMirror&) = delete;
    GameMirror& operator=(const GameMirror&) = delete;

    // The address of `path` on the mirror's server (once started).
    std::string url(std::string_view path) const { return server_.url(path); }

    // Serves `bytes` at `path` ("/..."), replacing what was there.
    void put(std::string path, std::string bytes);
    void put_all(const std::map<std::string, std::string>& files);

    // The next requests to `path` get these replies, in order, then the normal answer.
    void script(std::string path, std::vector<MirrorReply> replies);

    // Every GET path, in arrival order.
    std::vector<std::string> requested_paths() const;
    std::size_t requests_to(std::string_view path) const;
    // The value of header `name` in the last request to `path`, if there was one with it.
    std::optional<std::string> last_header(std::string_view path, const std::string& name) const;
    void clear_requests();
    // For each request to `path`, in arrival order, the body bytes the server wrote (or tried to
    // write) to its connection: the whole body, or less when the client stopped reading it, the
    // piece being written then counted whole.
    std::vector<std::size_t> body_bytes_sent(std::string_view path) const;

    // Bodies go out in pieces, waiting `pause` before each piece, so that transfers overlap.
    void set_body_pace(std::chrono::milliseconds pause);
    // The most bodies that were being sent at the same moment.
    std::size_t peak_concurrent_bodies() const;
    // The next bodies wait before their first byte until `count` of them are being sent at once
    // (a minute at most), so that a test sees them overlap however slow the machine is.
    void hold_bodies_until(std::size_t count);

  private:
    using ByteCount = std::shared_ptr<std::atomic<std::size_t>>;
    struct Request {
        std::string path;
        httplib::Headers headers;
        ByteCount body_sent;
    };

    void answer(const httplib::Request& request, httplib::Response& response);
    void send_body(httplib::Response& response, const MirrorReply& reply,
                   std::shared_ptr<const std::string> bytes, ByteCount sent);
    void body_started();
    void body_ended();

    StandinServer& server_;
    socket_t listen_socket_ = INVALID_SOCKET; // set and read on the server's listening thread
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
    std::map<std::string, std::vector<MirrorReply>, std::less<>> scripts_;
    std::vector<Request> requests_;
    std::chrono::milliseconds pace_{0};
    std::size_t sending_ = 0;
    std::size_t peak_sending_ = 0;
    std::size_t held_until_ = 0;
    std::condition_variable sending_changed_;
};

} // namespace qv::standins
