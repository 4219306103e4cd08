/*
 * Answers the browser connection that carried the redirect with a 302 to a page, with no body, and
 * then closes it. A responder destroyed without having answered sends the error page instead.
 * Writing loops over partial sends and stops without a report at the first failure.
 */
#include "auth/redirect_responder.hpp"

#include "auth/login_pages.hpp"

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qv::auth {

namespace {

// The error page with the reason "unknown".
std::string unknown_failure_page() {
    return login_error_url(CommandErrorKind::operation_failed);
}

} // namespace

void send_all_ignoring_errors(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero also stops the loop, so a socket that accepts nothing cannot make it
        // spin.
        if (sent <= 0) {
            return;
        }
        // A partial send drops only the bytes already written, and the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

RedirectResponder::RedirectResponder(RedirectResponder&& other) noexcept
    : connection_(std::exchange(other.connection_, -1)) {}

RedirectResponder::~RedirectResponder() {
    if (holds_connection()) {
        respond(unknown_failure_page());
    }
}

void RedirectResponder::respond(std::string_view location) {
    if (!holds_connection()) {
        return;
    }
    // Bodyless, with Connection: close, so the browser follows the Location without waiting for
    // more bytes.
    std::string answer = "HTTP/1.1 302 Found\r\nLocation: ";
    answer.append(location);
    answer.append("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    send_all_ignoring_errors(connection_, answer);
    ::close(std::exchange(connection_, -1));
}

} // namespace qv::auth
