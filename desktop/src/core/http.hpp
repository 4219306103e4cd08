#pragma once

#include "core/command_error.hpp"
#include "core/expected.hpp"
#include "core/http_status.hpp"
#include "core/json.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::inline core {

class ExtraTrustAnchors;

// The most bytes of a reply body that `send` reads into memory unless told fewer; a longer reply
// is a failed request.
inline constexpr std::size_t max_reply_body_bytes = 32 * 1024 * 1024;

// Header fields in the order they were added or received; names compare case-insensitively.
class HttpHeaders {
  public:
    void add(std::string name, std::string value);
    // The first field of that name.
    std::optional<std::string_view> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }
    // The Content-Length field as a number; none when absent or not a plain decimal number.
    std::optional<std::uint64_t> content_length() const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The slowest a transfer may be: it ends when fewer than `bytes_per_second` arrived each second,
// on average, for `window` (whole seconds).
struct HttpSpeedFloor {
    std::uint32_t bytes_per_second = 0;
    std::chrono::seconds window{0};
};

enum class HttpMethod : std::uint8_t { get, head, post, put, patch, delete_ };

std::string_view method_text(HttpMethod method);

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    // Sent as "Authorization: Bearer <token>".
    std::optional<std::string> bearer_token;
    // The limit of this request as a whole, in place of the client's total limit.
    std::optional<std::chrono::milliseconds> total_timeout;
    // None: a transfer may be as slow as the client's idle limit lets it.
    std::optional<HttpSpeedFloor> speed_floor;

    static HttpRequest get(std::string url);
    static HttpRequest post(std::string url);

    // The compact JSON text as body, with "Content-Type: application/json".
    HttpRequest& set_json_body(const json& value);
};

// The status line and header fields of the final response (after redirects).
struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;

    bool is_success() const { return is_success_status(status); }
};

// Any status is a response, not an error: callers decide what a 404 means.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;

    bool is_success() const { return is_success_status(status); }
};

enum class HttpErrorKind : std::uint8_t {
    connect,   // name resolution, proxy or TCP connection
    timeout,   // connect, idle or total limit reached, or slower than the speed floor
    tls,       // handshake or server certificate refused
    aborted,   // the caller's head or body handler asked to stop
    too_large, // the body is longer than the receiver takes
    other,     // malformed request or address, connection lost, protocol error...
};

// A request that got no complete response.
struct HttpError {
    HttpErrorKind kind = HttpErrorKind::other;
    std::string text; // for logs: method, address without its query, and the cause
};

struct HttpClientProfile {
    std::optional<std::string> user_agent{};                    // none: no User-Agent field
    std::optional<std::chrono::milliseconds> connect_timeout{}; // none: libcurl's 300 s
    // The longest wait for data once connected: every byte received or sent restarts it, so a
    // slow but steady transfer is never cut. None: no limit.
    std::optional<std::chrono::milliseconds> idle_timeout{};
    // Each request as a whole, from connecting until the whole body is read. None: no limit.
    std::optional<std::chrono::milliseconds> total_timeout{};
    // Up to 10 redirects, to http and https addresses only; an Authorization field is never
    // carried to another host.
    bool follow_redirects = true;
};

// Called once with the final status and header fields, before the first body byte (or at the end
// when there is no body); returning false stops the transfer.
using HttpHeadHandler = std::function<bool(const HttpResponseHead&)>;
// Called with each piece of the body as it arrives; returning false stops the transfer.
using HttpBodyHandler = std::function<bool(std::string_view chunk)>;

// TLS 1.2 or later, server certificates checked against the system's trust store (plus, in a
// test build, the certificates of the PEM file named by QUORVEL_TEST_CA_FILE), proxies from the
// usual environment variables (https_proxy, http_proxy, all_proxy, no_proxy).
//
// Copies share one pool of idle connections. Any thread may send; a connection is used by one
// request at a time.
class HttpClient {
  public:
    static qv::Expected<HttpClient, HttpError> create(HttpClientProfile profile);

    const HttpClientProfile& profile() const;
    // The certificates trusted on top of the system's store; null when there are none. With the
    // profile, what a transfer driven outside this client needs (see EasyTransfer).
    const ExtraTrustAnchors* trust_anchors() const;

    // The whole body in memory, at most `max_body_bytes` (a caller that expects a small record
    // asks for less): a longer one fails the request with a too_large error, on its head and
    // with nothing of it kept when its Content-Length announces more.
    // `on_head` (may be empty) sees the status and header fields first, so that a caller knows
    // the status of a reply whose body failed.
    qv::Expected<HttpResponse, HttpError>
    send(const HttpRequest& request, const HttpHeadHandler& on_head = {},
         std::size_t max_body_bytes = max_reply_body_bytes) const;

    // The body handed over piece by piece; `on_head` may be empty.
    qv::Expected<HttpResponseHead, HttpError> send_streaming(const HttpRequest& request,
                                                             const HttpHeadHandler& on_head,
                                                             const HttpBodyHandler& on_body) const;

    struct State;

  private:
    explicit HttpClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The shared client: user agent "QuorvelPortal/<version>", 15 s to connect, 60 s without data
// ends a transfer, no total limit. A new client (and connection pool) at each call; a client that
// cannot be built stops the program.
HttpClient build_http_client();

// The sign-in chain's client: no user agent, 20 s for each request as a whole. Built anew for each
// run of the chain; the caller reports a failure to build it.
qv::Expected<HttpClient, HttpError> sign_in_http_client();

// The two picture requests: no user agent, 3 s for each request as a whole.
HttpClient picture_http_client();

// The community-content client: no user agent, 15 s to connect, 60 s without data ends a
// transfer, no total limit.
HttpClient content_http_client();

// "network", with the error's text as detail (see `network_error`).
CommandError network_error_from_http(const HttpError& error);

} // namespace qv::inline core
