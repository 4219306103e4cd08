#pragma once

#include <string_view>

namespace qv::auth {

// The browser's connection that carried the sign-in redirect. It is answered exactly once: by
// `respond`, or, when the responder is released still holding it, with the error page and the
// reason "unknown".
class RedirectResponder {
  public:
    RedirectResponder() = default;
    // Takes ownership of a connected socket.
    explicit RedirectResponder(int connection) : connection_(connection) {}
    RedirectResponder(RedirectResponder&& other) noexcept;
    RedirectResponder& operator=(RedirectResponder&&) = delete;
    RedirectResponder(const RedirectResponder&) = delete;
    RedirectResponder& operator=(const RedirectResponder&) = delete;
    ~RedirectResponder();

    // Sends "302 Found" to `location` and closes the connection; a write failure is ignored.
    // Does nothing when no connection is held.
    void respond(std::string_view location);

    bool holds_connection() const { return connection_ >= 0; }

  private:
    int connection_ = -1;
};

// Writes the whole text to a socket, ignoring failures (a closed peer never raises SIGPIPE).
void send_all_ignoring_errors(int socket, std::string_view bytes);

} // namespace qv::auth
