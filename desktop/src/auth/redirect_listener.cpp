#include "auth/redirect_listener.hpp"

#include "auth/microsoft_oauth.hpp"
#include "core/expected.hpp"
#include "core/launcher_log.hpp"
#include "core/text.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::auth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int listen_backlog = 128;
// Only the first line is needed, so one read of at most this many bytes is taken. Anything past it
// is never looked at.
constexpr std::size_t request_read_limit = 4096;
constexpr std::string_view not_found_answer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Owns one descriptor and closes it when destroyed, unless release gave it away; -1 means no
// descriptor. It can be moved out of but never assigned.
class OwnedSocket {
  public:
    explicit OwnedSocket(int socket) : socket_(socket) {}
    OwnedSocket(OwnedSocket&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}
    OwnedSocket& operator=(OwnedSocket&&) = delete;
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }

    int get() const { return socket_; }
    // Hands the descriptor to a new owner; this object then closes nothing.
    int release() { return std::exchange(socket_, -1); }

  private:
    int socket_;
};

std::string errno_text(std::string_view what, int code = errno) {
    std::string text(what);
    text.append(": ").append(std::error_code(code, std::generic_category()).message());
    return text;
}

struct SocketFailure {
    int code;
    std::string text;
};

// errno is captured before the text is built, so the code kept is the failed call's.
SocketFailure socket_failure(std::string_view what) {
    const int code = errno;
    return SocketFailure{code, errno_text(what, code)};
}

CommandError listener_failure(std::string_view cause) {
    std::string detail = "serveur de redirection local: ";
    detail.append(cause);
    return login_failed_error(detail);
}

// A non-blocking listening socket on one loopback address. The port is reusable at once after a
// previous sign-in left connections in TIME_WAIT on it.
qv::Expected<OwnedSocket, SocketFailure> listen_on(int family, std::uint16_t port) {
    // Non-blocking, so an accept after a spurious readiness returns EAGAIN instead of stalling the
    // loop. The descriptor is also closed in any child process that is started.
    OwnedSocket socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return tl::unexpected(
            socket_failure(family == AF_INET6 ? "socket ::1" : "socket 127.0.0.1"));
    }
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (family == AF_INET6) {
        ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    const std::string where = (family == AF_INET6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
    // listen runs only when bind succeeded, and either failure is reported with the address and
    // port.
    if (bound != 0 || ::listen(socket.get(), listen_backlog) != 0) {
        return tl::unexpected(socket_failure(where));
    }
    return socket;
}

// Both loopback listeners. A system without IPv6 serves "localhost" on 127.0.0.1 alone.
qv::Expected<std::vector<OwnedSocket>, std::string> listen_on_loopback(std::uint16_t port) {
    std::vector<OwnedSocket> sockets;
    // IPv4 is required: a failure here, such as the port being taken, fails the whole listener.
    auto ipv4 = listen_on(AF_INET, port);
    if (!ipv4) {
        return tl::unexpected(ipv4.error().text);
    }
    sockets.push_back(std::move(*ipv4));
    auto ipv6 = listen_on(AF_INET6, port);
    if (ipv6) {
        sockets.push_back(std::move(*ipv6));
    } else if (ipv6.error().code != EAFNOSUPPORT && ipv6.error().code != EADDRNOTAVAIL) {
        return tl::unexpected(ipv6.error().text);
    }
    return sockets;
}

// One read of the request's first bytes; a failed or timed-out read counts as nothing read.
std::string read_request_start(int connection, std::chrono::milliseconds timeout) {
    // The limit is split into seconds and microseconds: 2000 ms gives 2 s and 0 µs, and 1500 ms
    // gives 1 s and 500000 µs.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::array<char, request_read_limit> buffer{};
    // A single recv: only the bytes that have arrived by then are examined.
    const ssize_t received = ::recv(connection, buffer.data(), buffer.size(), 0);
    if (received <= 0) {
        return {};
    }
    return decode_utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
}

// Used both for the cancel flag and for the deadline, so the caller sees one "cancelled" kind for
// both.
CommandError abandoned() {
    append_launcher_log("[connexion] Attente de la redirection abandonnée");
    return command_error(CommandErrorKind::cancelled, "Connexion annulée.");
}

} // namespace

// Example: "GET /?code=abc HTTP/1.1\r\n" gives "/?code=abc". A line with fewer than two words
// gives an empty string. A target that ends the line is taken to its end, so "GET /x" gives "/x".
std::string request_target(std::string_view request_bytes) {
    std::string_view line = request_bytes.substr(0, request_bytes.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    constexpr std::string_view white_space = " \t\n\v\f\r";
    const std::size_t method_start = line.find_first_not_of(white_space);
    if (method_start == std::string_view::npos) {
        return {};
    }
    const std::size_t method_end = line.find_first_of(white_space, method_start);
    if (method_end == std::string_view::npos) {
        return {};
    }
    const std::size_t target_start = line.find_first_not_of(white_space, method_end);
    if (target_start == std::string_view::npos) {
        return {};
    }
    const std::size_t target_end = line.find_first_of(white_space, target_start);
    return std::string(line.substr(target_start, target_end - target_start));
}

// The path must be exactly "/", so "/favicon.ico" and "/cb?code=1" are rejected. The fragment is
// dropped before the search. The search looks for the text anywhere in the query, so "/?xcode=1"
// also matches.
bool is_sign_in_redirect(std::string_view target) {
    const std::size_t query_start = target.find('?');
    if (query_start == std::string_view::npos || target.substr(0, query_start) != "/") {
        return false;
    }
    std::string_view query = target.substr(query_start + 1);
    query = query.substr(0, query.find('#'));
    return query.find("code=") != std::string_view::npos ||
           query.find("error=") != std::string_view::npos;
}

Result<CapturedRedirect> run_redirect_listener(std::uint16_t port, const LoginCancel& cancel,
                                               const ListenerTimings& timings) {
    auto listeners = listen_on_loopback(port);
    if (!listeners) {
        return tl::unexpected(listener_failure(listeners.error()));
    }
    append_launcher_log("[connexion] Serveur de redirection local en écoute sur le port " +
                        std::to_string(port));

    std::vector<pollfd> watched;
    for (const OwnedSocket& listener : *listeners) {
        watched.push_back(pollfd{listener.get(), POLLIN, 0});
    }
    // The deadline is fixed once, so rejected requests never extend the wait.
    const Clock::time_point deadline = Clock::now() + timings.wait_limit;
    // Checked before the first poll, so a cancel that came while the sockets were being opened
    // returns at once.
    if (cancel.cancelled.load()) {
        return tl::unexpected(abandoned());
    }
    for (;;) {
        if (Clock::now() >= deadline) {
            return tl::unexpected(abandoned());
        }
        // The poll interval bounds each wait, which lets the loop come back to check the deadline
        // and the cancel flag.
        const int ready =
            ::poll(watched.data(), watched.size(), static_cast<int>(timings.poll_interval.count()));
        // An interrupted poll counts as a timeout: ready stays negative, so no listener is
        // accepted from this round.
        if (ready < 0 && errno != EINTR) {
            return tl::unexpected(listener_failure(errno_text("poll")));
        }
        for (const pollfd& listener : watched) {
            if (ready <= 0 || (listener.revents & POLLIN) == 0) {
                continue;
            }
            // The accepted socket is blocking, because only SOCK_CLOEXEC is passed. The receive
            // time-out set in read_request_start is what bounds its read.
            OwnedSocket connection(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0) {
                // Transient accept failures skip this listener for this round; any other failure
                // ends the wait.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED ||
                    errno == EINTR) {
                    continue;
                }
                return tl::unexpected(listener_failure(errno_text("accept")));
            }
            const std::string target =
                request_target(read_request_start(connection.get(), timings.read_timeout));
            if (is_sign_in_redirect(target)) {
                append_launcher_log("[connexion] Redirection capturée");
                return CapturedRedirect{
                    "http://127.0.0.1:" + std::to_string(port) + target,
                    RedirectResponder(connection.release()),
                };
            }
            // The 404 is written, and the OwnedSocket then closes the connection at the end of
            // this iteration.
            send_all_ignoring_errors(connection.get(), not_found_answer);
        }
        if (cancel.cancelled.load()) {
            return tl::unexpected(abandoned());
        }
    }
}

} // namespace qv::auth
