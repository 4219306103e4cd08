/*
 * Runs the loopback redirect listener for real sockets and checks how it answers. The fixture's
 * start() runs run_redirect_listener on its own thread and polls the launcher log for the
 * "listening" line, so clients connect only once the port is open. The Socket helper plays the
 * browser. It sends raw HTTP, reads the reply until close, and compares it byte for byte. Other
 * tests call the listener directly to check that a held port, a set cancel flag or a passed wait
 * limit makes it fail. Free-standing tests cover the request-target and redirect-matching helpers.
 */
#include "auth/redirect_listener.hpp"
#include "core/launcher_log.hpp"
#include "support/log_texts.hpp"
#include "support/loopback_port.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using testing_support::bind_loopback_socket;
using testing_support::free_loopback_port;
using testing_support::ipv6_loopback_available;
using testing_support::launcher_texts;

// The exact reply expected for every request that is not the sign-in redirect, and for a
// connection that sends nothing before the read timeout.
constexpr std::string_view not_found =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A test's end of a loopback connection, or a socket that holds a port.
class Socket {
  public:
    // Takes ownership of fd; -1 means no descriptor, and the destructor then closes nothing.
    explicit Socket(int fd) : fd_(fd) {}
    // The source is left at -1, so only one of the two objects closes the descriptor.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&&) = delete;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

    // On a failed connect the descriptor is closed and set to -1, so callers check fd() >= 0
    // before use.
    static Socket connected(int family, std::uint16_t port) {
        Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int connected = -1;
        if (family == AF_INET6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_loopback;
            connected =
                ::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected =
                ::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        if (connected != 0) {
            ::close(std::exchange(socket.fd_, -1));
        }
        return socket;
    }

    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in the
    // test process; the ASSERT only ends this function, not the test.
    void send_text(std::string_view text) const {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    // Everything until the peer closes (or 5 s pass).
    std::string read_to_end() const {
        std::string text;
        char buffer[1024];
        for (;;) {
            pollfd watched{fd_, POLLIN, 0};
            // A time-out or a poll error both append the marker, so a reply that never ends fails
            // the string comparison instead of hanging the test.
            if (::poll(&watched, 1, 5000) <= 0) {
                return text + "<time-out>";
            }
            const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
            // recv returns 0 when the listener closes its side, which ends a complete reply.
            if (received <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(received));
        }
    }

  private:
    int fd_;
};

class RedirectListener : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_launcher_log_for_tests();
        setenv("QUORVEL_TEST_SERVICE_COMMUNITY_SITE", "https://site.test", 1);
    }

    // Runs the listener on a thread of its own and waits until it listens. A test that fails
    // midway still ends: the wait is limited, to 10 s unless told.
    std::future<Result<CapturedRedirect>> start(std::uint16_t port, ListenerTimings timings = {},
                                                std::chrono::milliseconds wait_limit = 10s) {
        // Clears the log so the search for the listening line sees only this run, for example in
        // the rounds of the port-reuse test that reuse one port.
        reset_launcher_log_for_tests();
        timings.wait_limit = wait_limit;
        // The lambda captures this so the listener reads the fixture's cancel flag, which tests
        // set from the main thread.
        auto result = std::async(std::launch::async, [this, port, timings] {
            return run_redirect_listener(port, cancel, timings);
        });
        // The listener logs once it listens.
        const std::string listening =
            "[connexion] Serveur de redirection local en écoute sur le port " +
            std::to_string(port);
        // Checks up to 500 times with 5 ms sleeps, about 2.5 s in all, before reporting that the
        // listener never started.
        for (int i = 0; i < 500; ++i) {
            for (const std::string& text : launcher_texts()) {
                if (text == listening) {
                    return result;
                }
            }
            // A listener that already returned, for example because its port was taken, is handed
            // back at once so the test sees its error.
            if (result.wait_for(0ms) == std::future_status::ready) {
                return result;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the listener did not start";
        return result;
    }

    LoginCancel cancel;
};

// The target is the second word of the first line, with spaces or tabs between words; a line break
// before the second word gives an empty result, as do one word or none.
TEST(RequestTarget, IsTheSecondWordOfTheFirstLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GET /?code=1&state=2 HTTP/1.1\r\nHost: localhost\r\n\r\n", "/?code=1&state=2"},
        {"GET /favicon.ico HTTP/1.1\r\n", "/favicon.ico"},
        {"GET /x", "/x"},
        {"GET\t/tab\tHTTP/1.1\n", "/tab"},
        {"  GET   /spaced   HTTP/1.1", "/spaced"},
        {"GET\r\n/next-line HTTP/1.1", ""},
        {"GET", ""},
        {"", ""},
    };
    for (const auto& [request, target] : cases) {
        EXPECT_EQ(request_target(request), target) << request;
    }
}

// Only the path "/" followed by a query with a code or error key counts. A different path, a
// doubled slash, a fragment or a full URL does not, and neither does a query with only state.
TEST(IsSignInRedirect, OnlyTheRootPathWithACodeOrAnError) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/?code=abc&state=xyz", true},
        {"/?error=access_denied&state=xyz", true},
        {"/?state=xyz&code=abc", true},
        {"/?session_state=1&code=abc", true},
        {"/?error=x&code=y", true},
        {"/", false},
        {"/?state=xyz", false},
        {"/favicon.ico", false},
        {"/favicon.ico?code=abc", false},
        {"/callback?code=abc&state=xyz", false},
        {"//?code=abc", false},
        {"/#code=abc", false},
        {"/?a=1#code=abc", false},
        {"http://localhost:8901/?code=abc", false},
        {"", false},
    };
    for (const auto& [target, captured] : cases) {
        EXPECT_EQ(is_sign_in_redirect(target), captured) << target;
    }
}

TEST_F(RedirectListener, OtherRequestsGetA404AndTheRedirectIsCaptured) {
    const std::uint16_t port = free_loopback_port();
    auto result = start(port);

    // Each request that is not the redirect gets a 404 and a closed connection, and the listener
    // keeps waiting for the real redirect.
    for (const std::string request : {"GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n",
                                      "GET /callback?code=abc&state=xyz HTTP/1.1\r\n\r\n",
                                      "GET /?state=only HTTP/1.1\r\n\r\n"}) {
        const Socket client = Socket::connected(AF_INET, port);
        ASSERT_GE(client.fd(), 0);
        client.send_text(request);
        EXPECT_EQ(client.read_to_end(), not_found) << request;
    }
    EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);

    const Socket browser = Socket::connected(AF_INET, port);
    ASSERT_GE(browser.fd(), 0);
    browser.send_text("GET /?code=M.abc&state=s%2Bt HTTP/1.1\r\nHost: localhost:" +
                      std::to_string(port) + "\r\n\r\n");
    auto captured = result.get();
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->url,
              "http://127.0.0.1:" + std::to_string(port) + "/?code=M.abc&state=s%2Bt");
    // The responder keeps the browser's connection open after the capture until respond() sends
    // the 302 and lets it go.
    EXPECT_TRUE(captured->responder.holds_connection());

    captured->responder.respond("https://site.test/login-success");
    EXPECT_FALSE(captured->responder.holds_connection());
    EXPECT_EQ(browser.read_to_end(),
              "HTTP/1.1 302 Found\r\nLocation: https://site.test/login-success"
              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A second answer does nothing.
    captured->responder.respond("https://site.test/other");

    // The rejected requests add nothing to the log: exactly the listening line and the capture
    // line are there.
    EXPECT_EQ(launcher_texts(),
              (std::vector<std::string>{
                  "[connexion] Serveur de redirection local en écoute sur le port " +
                      std::to_string(port),
                  "[connexion] Redirection capturée"}));
}

TEST_F(RedirectListener, TheRedirectIsAlsoCaughtOnIpv6Loopback) {
    if (!ipv6_loopback_available()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const std::uint16_t port = free_loopback_port();
    auto result = start(port);
    const Socket browser = Socket::connected(AF_INET6, port);
    ASSERT_GE(browser.fd(), 0);
    browser.send_text("GET /?error=access_denied HTTP/1.1\r\nHost: localhost\r\n\r\n");
    auto captured = result.get();
    ASSERT_TRUE(captured.has_value());
    // A connection on ::1 is accepted too, yet the captured URL still names 127.0.0.1.
    EXPECT_EQ(captured->url, "http://127.0.0.1:" + std::to_string(port) + "/?error=access_denied");
}

TEST_F(RedirectListener, AConnectionThatSendsNothingIsGivenUpAndTheWaitGoesOn) {
    const std::uint16_t port = free_loopback_port();
    ListenerTimings timings;
    // With a 200 ms read timeout the silent client gets its 404 well before read_to_end's 5 s poll
    // gives up.
    timings.read_timeout = 200ms;
    auto result = start(port, timings);

    const Socket silent = Socket::connected(AF_INET, port);
    ASSERT_GE(silent.fd(), 0);
    EXPECT_EQ(silent.read_to_end(), not_found);

    const Socket browser = Socket::connected(AF_INET, port);
    ASSERT_GE(browser.fd(), 0);
    browser.send_text("GET /?code=c&state=s HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(result.get().has_value());
}

TEST_F(RedirectListener, AReleasedResponderSendsTheBrowserToTheErrorPage) {
    const std::uint16_t port = free_loopback_port();
    auto result = start(port);
    const Socket browser = Socket::connected(AF_INET, port);
    ASSERT_GE(browser.fd(), 0);
    browser.send_text("GET /?code=c&state=s HTTP/1.1\r\n\r\n");
    {
        auto captured = result.get();
        ASSERT_TRUE(captured.has_value());
        // Moving the responder leaves the captured one without a connection. The moved copy then
        // ends with the block without answering, and that alone sends the browser the login-error
        // page with reason=unknown.
        RedirectResponder moved = std::move(captured->responder);
        EXPECT_FALSE(captured->responder.holds_connection());
    }
    EXPECT_EQ(browser.read_to_end(),
              "HTTP/1.1 302 Found\r\nLocation: https://site.test/login-error?reason=unknown\r\n"
              "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(RedirectListener, ThePortIsReusableAtOnceAfterASignIn) {
    const std::uint16_t port = free_loopback_port();
    for (int round = 0; round < 3; ++round) {
        // Each round starts a new listener on the same port, which must bind while the previous
        // round's connection is still in TIME_WAIT.
        auto result = start(port);
        const Socket browser = Socket::connected(AF_INET, port);
        ASSERT_GE(browser.fd(), 0) << round;
        browser.send_text("GET /?code=c&state=s HTTP/1.1\r\n\r\n");
        auto captured = result.get();
        ASSERT_TRUE(captured.has_value()) << round;
        // The listener's side closes first, so its end of the connection stays in TIME_WAIT.
        captured->responder.respond("https://site.test/login-success");
        EXPECT_FALSE(browser.read_to_end().empty());
    }
}

TEST_F(RedirectListener, APortInUseFailsTheSignIn) {
    std::vector<int> families = {AF_INET};
    if (ipv6_loopback_available()) {
        families.push_back(AF_INET6);
    }
    for (const int family : families) {
        const std::uint16_t port = free_loopback_port();
        // Binding and listening on the port in one family is enough to make the listener fail,
        // including when only the IPv6 loopback port is held.
        const Socket holder(bind_loopback_socket(family, port));
        ASSERT_GE(holder.fd(), 0);
        ASSERT_EQ(::listen(holder.fd(), 1), 0);

        testing::internal::CaptureStderr();
        // Called directly, not through start(), because it returns at once with an error and
        // stderr must be captured around the call.
        const auto result = run_redirect_listener(port, cancel);
        const std::string errors = testing::internal::GetCapturedStderr();

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  command_error(CommandErrorKind::microsoft_auth_failed,
                                "La connexion avec votre compte Microsoft a échoué. Réessayez."));
        // The stderr line must start with this prefix and name the port, while the error returned
        // to the caller keeps only the general message.
        EXPECT_TRUE(errors.starts_with("[auth] échec Microsoft OAuth: serveur de redirection "
                                       "local: "))
            << errors;
        EXPECT_NE(errors.find(std::to_string(port)), std::string::npos) << errors;
    }
}

TEST_F(RedirectListener, ASetFlagOrThePassingOfTheWaitLimitEndsTheWait) {
    struct Case {
        const char* name;
        bool flag_before;
        std::chrono::milliseconds wait_limit;
    };
    // The flag case has a 300 s limit, so only the flag can end it quickly. The limit case leaves
    // the flag clear and relies on the 150 ms limit. Both must give the same cancelled error.
    for (const Case& c : {Case{"flag", true, 300'000ms}, Case{"limit", false, 150ms}}) {
        SCOPED_TRACE(c.name);
        reset_launcher_log_for_tests();
        // The fixture's flag carries over between cases, so each case sets it; the second case
        // clears what the first set.
        cancel.cancelled = c.flag_before;
        ListenerTimings timings;
        timings.wait_limit = c.wait_limit;

        testing::internal::CaptureStderr();
        const auto result = run_redirect_listener(free_loopback_port(), cancel, timings);
        // Ending the wait this way is not a failure, so nothing goes to stderr, and only the log
        // records it.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), command_error(CommandErrorKind::cancelled, "Connexion annulée."));
        EXPECT_EQ(launcher_texts().back(), "[connexion] Attente de la redirection abandonnée");
    }
}

TEST_F(RedirectListener, ACancelDuringTheWaitEndsIt) {
    // No wait limit within the test's reach: only the cancel can end the wait.
    auto result = start(free_loopback_port(), {}, std::chrono::hours(1));
    // Set from the test thread while the listener thread is blocked waiting; its result must then
    // come back as cancelled.
    cancel.cancelled = true;
    const auto outcome = result.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, CommandErrorKind::cancelled);
}

} // namespace
} // namespace qv::auth
