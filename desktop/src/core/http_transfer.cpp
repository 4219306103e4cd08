/*
 * Sets up one libcurl easy handle for a request and turns libcurl's result into a response head or
 * an HttpError. prepare checks the header fields first, then builds a heap Transfer that the
 * header, body, progress and pre-request callbacks all reach by pointer, and sets limits, trust,
 * method, body and callbacks on the handle. While the transfer runs, header lines are gathered
 * until the first body byte or the end, and deliver_head hands the final status and fields to the
 * caller exactly once. finish then tells a caller's stop and an idle expiry apart from libcurl's
 * own errors. The EasyTransfer must outlive the transfer, because the handle points into its
 * Transfer and header list.
 */
#include "core/http_transfer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::inline core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long max_redirects = 10;

// Strips spaces and tabs at both ends; an empty or all-blank text gives an empty view.
std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// What the callbacks share during one request.
struct EasyTransfer::Transfer {
    // Not owned: the handle stays the caller's, and reset uses it when the EasyTransfer goes.
    CURL* easy = nullptr;
    // The handle's body option points into this copy's body, since libcurl does not copy
    // POSTFIELDS, so the copy must live until the transfer ends.
    HttpRequest request;
    std::optional<std::chrono::milliseconds> idle_timeout;
    HttpHeadHandler on_head;
    HttpBodyHandler on_body;

    // Fields of the response now being received; they are moved into head when it is delivered.
    std::vector<std::pair<std::string, std::string>> fields;
    HttpResponseHead head;
    bool head_delivered = false;
    // Set when either handler returns false, so that finish reports aborted instead of libcurl's
    // write error.
    bool stopped_by_caller = false;

    bool connected = false;
    bool idle_expired = false;
    Clock::time_point last_activity = Clock::now();
    // Last totals the progress callback saw; a change in either one counts as activity.
    curl_off_t seen_down = 0;
    curl_off_t seen_up = 0;

    void touch() { last_activity = Clock::now(); }

    // False when the caller's head handler stops the transfer.
    bool deliver_head() {
        // Runs at most once, although every body chunk calls it and finish calls it again.
        if (head_delivered) {
            return true;
        }
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        for (auto& [name, value] : fields) {
            head.headers.add(std::move(name), std::move(value));
        }
        fields.clear();
        if (on_head && !on_head(head)) {
            stopped_by_caller = true;
            return false;
        }
        return true;
    }

    // Zero-filled, so it stays empty unless libcurl writes a message; finish prefers that message
    // over the code's generic text.
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
};

namespace {

using Transfer = EasyTransfer::Transfer;

// Called for each header line of every response, interim and redirect ones included; returning the
// full length accepts the line.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.touch();
    if (transfer.head_delivered) {
        return length; // trailer fields after a chunked body
    }
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    auto& fields = transfer.fields;
    // A status line starts a new block, so only the last response's fields survive to delivery.
    if (line.starts_with("HTTP/")) {
        fields.clear(); // a new response: interim (1xx), proxy CONNECT or redirect before it
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!fields.empty()) { // obsolete line folding
            fields.back().second += ' ';
            fields.back().second += trim_blanks(line);
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        fields.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                            std::string(trim_blanks(line.substr(colon + 1))));
    }
    return length;
}

// The first call delivers the head; returning 0, less than the length, makes libcurl stop the
// transfer with a write error.
size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.touch();
    if (!transfer.deliver_head()) {
        return 0;
    }
    // Empty chunks are not passed on to the caller.
    if (length > 0 && transfer.on_body && !transfer.on_body(std::string_view(data, length))) {
        transfer.stopped_by_caller = true;
        return 0;
    }
    return length;
}

// libcurl calls this periodically even when nothing moves, which lets the idle check run during a
// silent wait; a nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (down != transfer.seen_down || up != transfer.seen_up) {
        transfer.seen_down = down;
        transfer.seen_up = up;
        transfer.touch();
    }
    // With a 60 s idle limit and the last activity 61 s ago after connecting, the flag is set and
    // finish reports "no data received for 60 s".
    if (transfer.idle_timeout && transfer.connected &&
        Clock::now() - transfer.last_activity > *transfer.idle_timeout) {
        transfer.idle_expired = true;
        return 1;
    }
    return 0;
}

// The idle limit starts once connected: establishing the connection is the connect limit's.
int on_connected(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.connected = true;
    transfer.touch();
    return CURL_PREREQFUNC_OK;
}

// Runs for each new TLS context and fills it from the shared store.
CURLcode use_trust_store(CURL*, void* context, void* user) {
    static_cast<const SharedTrustStore*>(user)->use_in(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

CURLcode add_trust_anchors(CURL*, void* context, void* user) {
    static_cast<const ExtraTrustAnchors*>(user)->add_to(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

// Codes not listed, write errors and callback aborts among them, become other; finish handles a
// caller's stop and an idle expiry before it gets here.
HttpErrorKind error_kind(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return HttpErrorKind::connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorKind::timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return HttpErrorKind::tls;
    default:
        return HttpErrorKind::other;
    }
}

std::string duration_text(std::chrono::milliseconds duration) {
    // Whole seconds print as seconds: 60000 gives "60 s", while 1500 gives "1500 ms".
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

// The token characters HTTP allows in a field name.
bool is_token_char(char c) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
}

// A name must be a nonempty token; a value must hold no CR, LF or NUL, any of which would end the
// line early or start another field. The explicit length 3 keeps the NUL in the set.
bool is_valid_field(std::string_view name, std::string_view value) {
    return !name.empty() && std::ranges::all_of(name, is_token_char) &&
           value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

using HeaderList = CurlHeaderList;

// The request's header fields in libcurl's form, or the name of the first invalid field.
qv::Expected<HeaderList, std::string> header_list(const HttpRequest& request) {
    HeaderList list;
    auto append = [&list](const std::string& line) {
        // On failure curl_slist_append returns null and leaves list unchanged; the caller then
        // reports out of memory.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown != nullptr) {
            // The grown list holds the old one: `grown` owns it now.
            static_cast<void>(list.release());
            list.reset(grown);
        }
        return grown != nullptr;
    };
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    for (const auto& [name, value] : request.headers.entries()) {
        fields.emplace_back(name, value);
    }
    // Declared outside the if because fields holds a view of it until the loop ends.
    std::string authorization;
    if (request.bearer_token) {
        authorization = "Bearer " + *request.bearer_token;
        fields.emplace_back("Authorization", authorization);
    }
    for (const auto& [name, value] : fields) {
        if (!is_valid_field(name, value)) {
            return tl::unexpected("invalid header field " + std::string(name));
        }
        // An empty value sends no field of that name, not even the one libcurl would add.
        const std::string line =
            std::string(name) + ":" + (value.empty() ? "" : " ") + std::string(value);
        if (!append(line)) {
            return tl::unexpected(std::string("out of memory"));
        }
    }
    // No 100-continue round trip, and no form content type that the caller did not ask for.
    if (!append("Expect:") ||
        (!request.headers.contains("Content-Type") && !append("Content-Type:"))) {
        return tl::unexpected(std::string("out of memory"));
    }
    return list;
}

void set_method_and_body(CURL* easy, const HttpRequest& request) {
    switch (request.method) {
    case HttpMethod::get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::head:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case HttpMethod::post:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        break;
    case HttpMethod::put:
    case HttpMethod::patch:
    case HttpMethod::delete_:
        break;
    }
    // A HEAD request takes no body, even when the request carries one.
    if (request.method == HttpMethod::head) {
        return;
    }
    // A POST always carries a body (possibly empty) so libcurl never reads one from stdin.
    if (request.body || request.method == HttpMethod::post) {
        const std::string_view body = request.body ? std::string_view(*request.body) : "";
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps only this pointer, which points into the request copy held by the
        // Transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
    // libcurl's POSTFIELDS turns a GET into a POST; the other methods are named outright.
    if (request.method != HttpMethod::post && (request.body || request.method != HttpMethod::get)) {
        const std::string method(method_text(request.method));
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()); // libcurl copies it
    }
}

void set_limits_and_trust(CURL* easy, const HttpClientProfile& profile,
                          const ExtraTrustAnchors* anchors,
                          std::optional<std::chrono::milliseconds> total_timeout) {
    // Keeps libcurl from using signals, which matters when transfers run on several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // TLS 1.2 is the lowest version accepted.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (profile.follow_redirects) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (profile.user_agent) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, profile.user_agent->c_str());
    }
    if (profile.connect_timeout) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(profile.connect_timeout->count()));
    }
    // This is the request's own total limit when it has one, else the profile's.
    if (total_timeout) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout->count()));
    }
    // When libcurl was built with a CA file, its CA folder is left out: the distributions that
    // set both fill them with the same certificates. The file's certificates, parsed once, then
    // go to each new TLS context (libcurl would parse the whole bundle again for every multi
    // handle), and libcurl loads nothing.
    const SharedTrustStore* store =
        anchors != nullptr ? anchors->with_system_store() : SharedTrustStore::system();
    // A shared store replaces libcurl's own CA loading entirely, and the return skips the fallback
    // below.
    if (store != nullptr) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
        return;
    }
    if (curl_version_info(CURLVERSION_NOW)->cainfo != nullptr) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    // Without a shared store, the extra anchors are added to each TLS context on top of what
    // libcurl loaded.
    if (anchors != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_trust_anchors);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, anchors);
    }
}

} // namespace

HttpError request_error(const HttpRequest& request, HttpErrorKind kind, std::string_view cause) {
    const std::string_view url = request.url;
    std::string text(method_text(request.method));
    text += ' ';
    text += url.substr(0, url.find_first_of("?#"));
    text += ": ";
    text += cause;
    return HttpError{kind, std::move(text)};
}

qv::Expected<EasyTransfer, HttpError>
EasyTransfer::prepare(CURL* easy, const HttpClientProfile& profile,
                      const ExtraTrustAnchors* anchors, HttpRequest request,
                      HttpHeadHandler on_head, HttpBodyHandler on_body) {
    // Header checking comes first, so a bad field fails before any option is set on the handle.
    auto headers = header_list(request);
    if (!headers) {
        return tl::unexpected(request_error(request, HttpErrorKind::other, headers.error()));
    }
    EasyTransfer prepared;
    // On the heap so that its address, given to libcurl as callback data, stays valid when the
    // EasyTransfer is moved.
    prepared.transfer_ = std::make_unique<Transfer>();
    prepared.headers_ = std::move(*headers);
    Transfer& transfer = *prepared.transfer_;
    transfer.easy = easy;
    transfer.request = std::move(request);
    transfer.idle_timeout = profile.idle_timeout;
    transfer.on_head = std::move(on_head);
    transfer.on_body = std::move(on_body);

    set_limits_and_trust(easy, profile, anchors,
                         transfer.request.total_timeout ? transfer.request.total_timeout
                                                        : profile.total_timeout);
    // libcurl ends a transfer that stays below the floor with its timeout code, which error_kind
    // maps to timeout.
    if (const auto& floor = transfer.request.speed_floor) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(floor->bytes_per_second));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(floor->window.count()));
    }
    set_method_and_body(easy, transfer.request);
    curl_easy_setopt(easy, CURLOPT_URL, transfer.request.url.c_str());
    // libcurl keeps this pointer without copying the list; headers_ owns it for the whole
    // transfer.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, prepared.headers_.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default; turning them on is what drives the idle check.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls this once the connection is ready and just before the request is sent.
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    return prepared;
}

EasyTransfer::EasyTransfer(EasyTransfer&&) noexcept = default;
EasyTransfer& EasyTransfer::operator=(EasyTransfer&& other) noexcept {
    if (this != &other) {
        // The old handle is reset before its Transfer is freed, so it keeps no pointer into freed
        // state.
        reset();
        transfer_ = std::move(other.transfer_);
        headers_ = std::move(other.headers_);
    }
    return *this;
}

EasyTransfer::~EasyTransfer() {
    reset();
}

void EasyTransfer::reset() {
    // The handle keeps no pointer into the state it is about to lose.
    if (transfer_) {
        // A moved-from object has no Transfer and touches no handle.
        curl_easy_reset(transfer_->easy);
    }
}

CURL* EasyTransfer::easy() const {
    // Only valid while the object holds a Transfer; a moved-from one has none.
    return transfer_->easy;
}

qv::Expected<HttpResponseHead, HttpError> EasyTransfer::finish(CURLcode code) {
    Transfer& transfer = *transfer_;
    const HttpRequest& request = transfer.request;
    // Success still needs deliver_head: a reply without a body never called the body callback, so
    // the head is delivered here, and the head handler may still refuse it.
    if (code == CURLE_OK && transfer.deliver_head()) {
        return std::move(transfer.head);
    }
    if (transfer.stopped_by_caller) {
        return tl::unexpected(
            request_error(request, HttpErrorKind::aborted, "transfer stopped by the receiver"));
    }
    if (transfer.idle_expired) {
        return tl::unexpected(
            request_error(request, HttpErrorKind::timeout,
                          "no data received for " + duration_text(*transfer.idle_timeout)));
    }
    // libcurl's detailed message when it wrote one, else the generic text for the code.
    const std::string_view cause = transfer.error_buffer[0] != '\0'
                                       ? std::string_view(transfer.error_buffer.data())
                                       : curl_easy_strerror(code);
    return tl::unexpected(request_error(request, error_kind(code), cause));
}

qv::Expected<HttpResponseHead, HttpError> run_transfer(CURL* easy, const HttpClientProfile& profile,
                                                       const ExtraTrustAnchors* anchors,
                                                       const HttpRequest& request,
                                                       const HttpHeadHandler& on_head,
                                                       const HttpBodyHandler& on_body) {
    // The handlers are copied into the Transfer; the EasyTransfer lives until this function
    // returns and resets the handle then.
    auto transfer = EasyTransfer::prepare(easy, profile, anchors, request, on_head, on_body);
    if (!transfer) {
        return tl::unexpected(std::move(transfer.error()));
    }
    return transfer->finish(curl_easy_perform(easy));
}

} // namespace qv::inline core
