/*
 * Builds the HTTP client on libcurl. create initialises libcurl once per process and loads the
 * extra trust anchors into a State that every copy of the client shares. Each send_streaming
 * borrows an easy handle from that State's idle pool, runs one transfer on it through run_transfer
 * and puts it back, so connections outlive single requests. send sits on top of send_streaming and
 * gathers the body into a string under a byte cap. The free factory functions fix profiles for the
 * program's callers; every one except sign_in_http_client goes through build_or_stop.
 */
#include "core/http.hpp"

#include "build_config.hpp"
#include "core/console_line.hpp"
#include "core/fatal.hpp"
#include "core/http_transfer.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::inline core {

namespace {

// The static local runs curl_global_init only on the first call, and C++ makes that first call
// thread-safe; its result, success or failure, is kept and returned on every later call, so a
// failed initialisation is never retried and every later create fails the same way.
CURLcode init_curl_once() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

// Logs the creation error's text with an "[http] " prefix, then calls fatal; the factories that
// use this have no error path of their own.
HttpClient build_or_stop(HttpClientProfile profile) {
    auto client = HttpClient::create(std::move(profile));
    if (!client) {
        write_console_line("[http] ", client.error().text);
        fatal("client HTTP");
    }
    return *std::move(client);
}

} // namespace

// Appends without replacing: a name added twice keeps both fields in order, and get returns the
// earlier one.
void HttpHeaders::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

// Linear scan in insertion order with an ASCII case-insensitive name match, so "content-length"
// finds "Content-Length"; with duplicate names the first one wins.
std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
    for (const auto& [field, value] : entries_) {
        if (ascii_equals_ignoring_case(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> HttpHeaders::content_length() const {
    const auto field = get("Content-Length");
    if (!field || field->empty()) {
        return std::nullopt;
    }
    // from_chars must consume the whole value: "42" gives 42, while "42 ", " 42", "+42" or "-1"
    // fail, and so does a number too large for 64 bits.
    std::uint64_t length = 0;
    const char* end = field->data() + field->size();
    const auto [stop, error] = std::from_chars(field->data(), end, length);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return length;
}

std::string_view method_text(HttpMethod method) {
    switch (method) {
    case HttpMethod::get:
        return "GET";
    case HttpMethod::head:
        return "HEAD";
    case HttpMethod::post:
        return "POST";
    case HttpMethod::put:
        return "PUT";
    case HttpMethod::patch:
        return "PATCH";
    case HttpMethod::delete_:
        return "DELETE";
    }
    // Reached only for a value outside the enumerators, which the switch does not match.
    return "GET";
}

HttpRequest HttpRequest::get(std::string url) {
    // Every other member keeps its default: GET, no headers, no body, no token and no limits of
    // its own.
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::post(std::string url) {
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = std::move(url);
    return request;
}

HttpRequest& HttpRequest::set_json_body(const json& value) {
    body = dump_compact(value);
    // Any Content-Type added earlier stays in place, and get would return that earlier field.
    headers.add("Content-Type", "application/json");
    return *this;
}

// Idle easy handles keep their connections and TLS sessions between requests. libcurl does not
// support one connection cache shared by concurrent threads, so each request takes a handle of
// its own from here and gives it back afterwards.
struct HttpClient::State {
    HttpClientProfile profile;
    std::shared_ptr<const ExtraTrustAnchors> anchors;
    std::mutex mutex;
    // Handles given back by finished requests; take pops from the back, so the most recently
    // returned handle is reused first.
    std::vector<EasyHandle> idle;

    EasyHandle take() {
        {
            // The lock covers only the pop; curl_easy_init for a new handle runs outside it.
            std::scoped_lock lock(mutex);
            if (!idle.empty()) {
                EasyHandle easy = std::move(idle.back());
                idle.pop_back();
                return easy;
            }
        }
        // Holds null when libcurl cannot make a handle; send_streaming checks for that before
        // using it.
        return EasyHandle(curl_easy_init());
    }

    void give_back(EasyHandle easy) {
        std::scoped_lock lock(mutex);
        // The pool grows to the largest number of handles ever in use at once and never shrinks
        // while the State lives.
        idle.push_back(std::move(easy));
    }
};

qv::Expected<HttpClient, HttpError> HttpClient::create(HttpClientProfile profile) {
    // An initialisation failure maps to the other kind and an anchor-loading failure to tls; only
    // when both succeed is a State made.
    if (const CURLcode code = init_curl_once(); code != CURLE_OK) {
        return tl::unexpected(
            HttpError{HttpErrorKind::other, std::string("libcurl: ") + curl_easy_strerror(code)});
    }
    auto anchors = ExtraTrustAnchors::from_test_environment();
    if (!anchors) {
        return tl::unexpected(HttpError{HttpErrorKind::tls, anchors.error()});
    }
    auto state = std::make_shared<State>();
    state->profile = std::move(profile);
    state->anchors = std::move(*anchors);
    return HttpClient(std::move(state));
}

const HttpClientProfile& HttpClient::profile() const {
    return state_->profile;
}

const ExtraTrustAnchors* HttpClient::trust_anchors() const {
    return state_->anchors.get();
}

qv::Expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                       const HttpHeadHandler& on_head,
                                                       std::size_t max_body_bytes) const {
    HttpResponse response;
    std::optional<std::string> too_large;
    // The body can overrun the cap in two ways: the head handler refuses an announced
    // Content-Length above it before any body arrives, and the body handler refuses the chunk that
    // would push the total past it. Either one sets too_large and stops the transfer.
    auto head = send_streaming(
        request,
        [&](const HttpResponseHead& received) {
            if (on_head && !on_head(received)) {
                return false;
            }
            // A HEAD reply announces the length of a body it does not carry.
            const auto length = received.headers.content_length();
            // With a cap of 1000, a Content-Length of 1500 fails here, while a HEAD reply with the
            // same field passes; a missing or unparsable length leaves the check to the body
            // handler.
            if (request.method != HttpMethod::head && length && *length > max_body_bytes) {
                too_large = "reply announced at " + std::to_string(*length) +
                            " bytes, longer than " + std::to_string(max_body_bytes) + " bytes";
                return false;
            }
            return true;
        },
        [&](std::string_view chunk) {
            // Written as a subtraction so no sum can overflow; body.size() never exceeds
            // max_body_bytes, so the difference cannot wrap. With a cap of 10 and 8 bytes kept, a
            // 3-byte chunk fails and a 2-byte one fits.
            if (chunk.size() > max_body_bytes - response.body.size()) {
                too_large = "reply longer than " + std::to_string(max_body_bytes) + " bytes";
                return false;
            }
            response.body.append(chunk);
            return true;
        });
    // Checked before head: the stopped transfer also makes head an aborted error, and too_large is
    // the more precise kind to report.
    if (too_large) {
        return tl::unexpected(request_error(request, HttpErrorKind::too_large, *too_large));
    }
    if (!head) {
        return tl::unexpected(std::move(head.error()));
    }
    response.status = head->status;
    response.headers = std::move(head->headers);
    return response;
}

qv::Expected<HttpResponseHead, HttpError>
HttpClient::send_streaming(const HttpRequest& request, const HttpHeadHandler& on_head,
                           const HttpBodyHandler& on_body) const {
    // The handle goes back to the pool whatever the outcome; by then the EasyTransfer inside
    // run_transfer has reset its options.
    EasyHandle easy = state_->take();
    if (!easy) {
        return tl::unexpected(HttpError{HttpErrorKind::other, "libcurl: no transfer handle"});
    }
    auto result =
        run_transfer(easy.get(), state_->profile, state_->anchors.get(), request, on_head, on_body);
    state_->give_back(std::move(easy));
    return result;
}

HttpClient build_http_client() {
    return build_or_stop({
        .user_agent = "QuorvelPortal/" + std::string(build::app_version),
        .connect_timeout = std::chrono::seconds(15),
        .idle_timeout = std::chrono::seconds(60),
    });
}

qv::Expected<HttpClient, HttpError> sign_in_http_client() {
    // Unlike the other factories, a failure here is returned to the caller instead of stopping the
    // program.
    return HttpClient::create({.total_timeout = std::chrono::seconds(20)});
}

HttpClient picture_http_client() {
    return build_or_stop({.total_timeout = std::chrono::seconds(3)});
}

HttpClient content_http_client() {
    return build_or_stop({
        .connect_timeout = std::chrono::seconds(15),
        .idle_timeout = std::chrono::seconds(60),
    });
}

CommandError network_error_from_http(const HttpError& error) {
    return network_error(error.text);
}

} // namespace qv::inline core
