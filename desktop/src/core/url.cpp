/*
 * Parses and serializes URLs. parse_url trims and repairs the input, then a Parser walks it byte
 * by byte: step dispatches on the current State, and each handler may switch state, gather bytes
 * in buffer_ or move the cursor p_ back so the next state rereads the same byte; run stops after
 * the step that sees end of input. Relative input takes scheme, authority, path and query from the
 * base as far as its own text leaves them out. Url's getters rebuild the text forms from the
 * parsed fields, and the form helpers encode and decode name=value pairs joined by '&'.
 */
#include "core/url.hpp"

#include "core/percent_encoding.hpp"
#include "core/text.hpp"
#include "core/url_host.hpp"

#include <algorithm>
#include <cstddef>

namespace qv::inline core {

namespace {

// Fed after the last byte; it cannot clash with a byte, as bytes are read through unsigned char as
// 0..255.
constexpr int eof = -1;

using Segments = std::vector<std::string>;

// Special schemes treat '\\' like '/', refuse an empty host and always keep a segmented path.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char to_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Percent-encoded dots count as dots, case-insensitively: "%2E" is a single dot and ".%2e" a
// double one.
bool is_single_dot(std::string_view segment) {
    return segment == "." || ascii_equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || ascii_equals_ignoring_case(segment, ".%2e") ||
           ascii_equals_ignoring_case(segment, "%2e.") ||
           ascii_equals_ignoring_case(segment, "%2e%2e");
}

// "C:" or "c|"; the normalized form, checked below, has ':' only.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// The two bytes must end the text or be followed by '/', '\\', '?' or '#': "C:/x" qualifies, "C:x"
// does not.
bool starts_with_windows_drive_letter(std::string_view text) {
    return text.size() >= 2 && is_windows_drive_letter(text.substr(0, 2)) &&
           (text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos);
}

// Only for segmented paths: std::get throws std::bad_variant_access on an opaque one.
Segments& segments(Url& url) {
    return std::get<Segments>(url.path);
}

void shorten_path(Url& url) {
    auto& path = segments(url);
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
        return;
    }
    if (!path.empty()) {
        path.pop_back();
    }
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string clean_input(std::string_view input) {
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) {
        input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_or_space(input.back())) {
        input.remove_suffix(1);
    }
    // Invalid UTF-8 is repaired before parsing so that every later percent-encoding starts from
    // valid bytes.
    std::string out = is_valid_utf8(input) ? std::string(input) : decode_utf8_lossy(input);
    std::erase_if(out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return out;
}

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The state machine of the basic URL parser, run over UTF-8 bytes: every decision rests on ASCII
// characters and every byte above 0x7F belongs to all the percent-encode sets, so this gives the
// same result as running it over code points.
class Parser {
  public:
    // in_ is only a view: the input must outlive run(), which parse_url ensures by keeping the
    // cleaned string alive.
    Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

    // Returns the first error any step reports, or the URL once a step has handled end of input.
    qv::Expected<Url, std::string> run() {
        const auto size = static_cast<std::ptrdiff_t>(in_.size());
        for (;;) {
            const int c =
                p_ < size ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p_)]) : eof;
            // A handler that moves p_ back at end of input keeps the loop going, so eof can be
            // handed to several states in turn before p_ reaches the size again.
            if (auto error = step(c)) {
                return tl::unexpected(std::move(*error));
            }
            if (p_ >= size) {
                return std::move(url_);
            }
            // Handlers step p_ back by one to have the next state reread the same character, or
            // forward by one to skip it.
            ++p_;
        }
    }

  private:
    using Error = std::optional<std::string>;

    // The input from the current character on.
    std::string_view from_pointer() const {
        // Clamps p_, which can be -1 after a restart, into the input.
        return in_.substr(
            std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(p_, 0)), in_.size()));
    }

    // The input after the current character.
    std::string_view remaining() const {
        const auto rest = from_pointer();
        return rest.empty() ? rest : rest.substr(1);
    }

    bool special() const { return url_.is_special(); }

    bool ends_host(int c) const {
        return c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }

    void start_query() {
        url_.query = "";
        state_ = State::query;
    }

    void start_fragment() {
        url_.fragment = "";
        state_ = State::fragment;
    }

    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    // On success the host is stored and buffer_ cleared; on failure parse_host's error text is
    // returned through step and run.
    Error take_host(bool opaque) {
        auto host = parse_host(buffer_, opaque);
        if (!host) {
            return host.error();
        }
        url_.host = std::move(*host);
        buffer_.clear();
        return std::nullopt;
    }

    Error step(int c) {
        switch (state_) {
        // A first byte that is not a letter means no scheme; the same byte is reread as relative
        // input.
        case State::scheme_start:
            if (is_alpha(c)) {
                buffer_ += to_lower(c);
                state_ = State::scheme;
            } else {
                state_ = State::no_scheme;
                --p_;
            }
            return std::nullopt;
        case State::scheme:
            return scheme(c);
        case State::no_scheme:
            return no_scheme(c);
        case State::special_relative_or_authority:
            // Both slashes are consumed (p_ skips the second one); otherwise the byte is reread as
            // a path relative to the base.
            if (c == '/' && remaining().starts_with('/')) {
                state_ = State::special_authority_ignore_slashes;
                ++p_;
            } else {
                state_ = State::relative;
                --p_;
            }
            return std::nullopt;
        case State::path_or_authority:
            // Reached only after the scheme state skipped the first '/', so this '/' completes
            // "//" and an authority follows.
            if (c == '/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                --p_;
            }
            return std::nullopt;
        case State::relative:
            relative(c);
            return std::nullopt;
        case State::relative_slash:
            if (special() && (c == '/' || c == '\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state_ = State::authority;
            } else {
                // A lone '/' keeps the base's authority but replaces its path.
                copy_authority_from_base();
                state_ = State::path;
                --p_;
            }
            return std::nullopt;
        case State::special_authority_slashes:
            // Missing slashes are tolerated: "http:h/x" still reaches the authority state.
            state_ = State::special_authority_ignore_slashes;
            if (c == '/' && remaining().starts_with('/')) {
                ++p_;
            } else {
                --p_;
            }
            return std::nullopt;
        case State::special_authority_ignore_slashes:
            // Any run of '/' and '\\' before the authority is skipped.
            if (c != '/' && c != '\\') {
                state_ = State::authority;
                --p_;
            }
            return std::nullopt;
        case State::authority:
            return authority(c);
        case State::host:
            return host(c);
        case State::port:
            return port(c);
        case State::file:
            file(c);
            return std::nullopt;
        case State::file_slash:
            file_slash(c);
            return std::nullopt;
        case State::file_host:
            return file_host(c);
        case State::path_start:
            path_start(c);
            return std::nullopt;
        case State::path:
            path(c);
            return std::nullopt;
        case State::opaque_path:
            opaque_path(c);
            return std::nullopt;
        case State::query:
            // The whole query is encoded at once when '#' or the end is reached, with the stricter
            // set for special schemes.
            if (c == '#' || c == eof) {
                percent_encode_append(
                    buffer_, special() ? EncodeSet::special_query : EncodeSet::query, *url_.query);
                buffer_.clear();
                if (c == '#') {
                    start_fragment();
                }
            } else {
                buffer_ += static_cast<char>(c);
            }
            return std::nullopt;
        case State::fragment:
            // Fragment bytes are encoded one by one as they arrive.
            if (c != eof) {
                const char byte = static_cast<char>(c);
                percent_encode_append(std::string_view(&byte, 1), EncodeSet::fragment,
                                      *url_.fragment);
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    Error scheme(int c) {
        if (is_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += to_lower(c);
        } else if (c == ':') {
            // A moved-from string has no guaranteed content, so it is cleared before reuse.
            url_.scheme = std::move(buffer_);
            buffer_.clear();
            if (url_.scheme == "file") {
                state_ = State::file;
            } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
                state_ = State::special_relative_or_authority;
            } else if (special()) {
                state_ = State::special_authority_slashes;
            } else if (remaining().starts_with('/')) {
                state_ = State::path_or_authority;
                ++p_;
            } else {
                // Non-special input without '/' after the colon, such as "mailto:x", keeps the
                // rest as one opaque string.
                url_.path = std::string();
                state_ = State::opaque_path;
            }
        } else {
            // Not a scheme after all: start over as relative input.
            buffer_.clear();
            state_ = State::no_scheme;
            // After run's ++p_, parsing starts again at the first byte: "ab cd" reaches ' ' and is
            // reread whole as relative input.
            p_ = -1;
        }
        return std::nullopt;
    }

    Error no_scheme(int c) {
        if (base_ == nullptr) {
            return "relative URL without a base";
        }
        if (base_->has_opaque_path()) {
            // Only "#..." input can be resolved against an opaque base such as "mailto:a", keeping
            // its path and query.
            if (c != '#') {
                return "relative URL with a base that has an opaque path";
            }
            url_.scheme = base_->scheme;
            url_.path = base_->path;
            url_.query = base_->query;
            start_fragment();
        } else {
            state_ = base_->scheme == "file" ? State::file : State::relative;
            --p_;
        }
        return std::nullopt;
    }

    void relative(int c) {
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
            state_ = State::relative_slash;
            return;
        }
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != eof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::path;
            --p_;
        }
    }

    Error authority(int c) {
        if (c == '@') {
            if (at_sign_seen_) {
                buffer_.insert(0, "%40");
            }
            at_sign_seen_ = true;
            for (const char byte : buffer_) {
                // Only the first ':' splits username from password; later ones are encoded into
                // the password.
                if (byte == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                percent_encode_append(std::string_view(&byte, 1), EncodeSet::userinfo,
                                      password_token_seen_ ? url_.password : url_.username);
            }
            buffer_.clear();
        } else if (ends_host(c)) {
            if (at_sign_seen_ && buffer_.empty()) {
                return "empty host";
            }
            // Go back to the start of the host.
            p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::host;
        } else {
            buffer_ += static_cast<char>(c);
        }
        return std::nullopt;
    }

    Error host(int c) {
        // Colons inside brackets belong to an IPv6 literal, not to a port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) {
                return "empty host";
            }
            state_ = State::port;
            return take_host(!special());
        }
        if (ends_host(c)) {
            --p_;
            // An empty host ends only special URLs; non-special ones accept it.
            if (special() && buffer_.empty()) {
                return "empty host";
            }
            state_ = State::path_start;
            return take_host(!special());
        }
        if (c == '[') {
            inside_brackets_ = true;
        } else if (c == ']') {
            inside_brackets_ = false;
        }
        buffer_ += static_cast<char>(c);
        return std::nullopt;
    }

    Error port(int c) {
        if (is_ascii_digit(c)) {
            buffer_ += static_cast<char>(c);
            return std::nullopt;
        }
        if (!ends_host(c)) {
            return "invalid port number";
        }
        if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (const char digit : buffer_) {
                value = value * 10 + static_cast<std::uint32_t>(digit - '0');
                // Checked after each digit, so long digit strings cannot wrap: "65536" fails while
                // "0080" gives 80.
                if (value > 65535) {
                    return "invalid port number";
                }
            }
            const auto port = static_cast<std::uint16_t>(value);
            url_.port = port == default_port(url_.scheme) ? std::nullopt
                                                          : std::optional<std::uint16_t>(port);
            buffer_.clear();
        }
        state_ = State::path_start;
        --p_;
        return std::nullopt;
    }

    void file(int c) {
        url_.scheme = "file";
        // A file URL always has a host, empty unless one is parsed or taken from the base.
        url_.host = "";
        if (c == '/' || c == '\\') {
            state_ = State::file_slash;
            return;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                start_query();
            } else if (c == '#') {
                start_fragment();
            } else if (c != eof) {
                url_.query.reset();
                if (starts_with_windows_drive_letter(from_pointer())) {
                    segments(url_).clear();
                } else {
                    shorten_path(url_);
                }
                state_ = State::path;
                --p_;
            }
            return;
        }
        state_ = State::path;
        --p_;
    }

    void file_slash(int c) {
        if (c == '/' || c == '\\') {
            state_ = State::file_host;
            return;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            const auto& base_path = std::get<Segments>(base_->path);
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_path.empty() &&
                is_normalized_windows_drive_letter(base_path[0])) {
                segments(url_).push_back(base_path[0]);
            }
        }
        state_ = State::path;
        --p_;
    }

    Error file_host(int c) {
        if (c != eof && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_ += static_cast<char>(c);
            return std::nullopt;
        }
        --p_;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter stays in the buffer and opens the path.
            state_ = State::path;
            return std::nullopt;
        }
        state_ = State::path_start;
        if (buffer_.empty()) {
            url_.host = "";
            return std::nullopt;
        }
        if (auto error = take_host(false)) {
            return error;
        }
        if (url_.host == "localhost") {
            url_.host = "";
        }
        return std::nullopt;
    }

    void path_start(int c) {
        // Special URLs always have a path; one leading '/' or '\\' is consumed so it does not
        // start an empty segment.
        if (special()) {
            state_ = State::path;
            if (c != '/' && c != '\\') {
                --p_;
            }
        } else if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != eof) {
            state_ = State::path;
            if (c != '/') {
                --p_;
            }
        }
    }

    void path(int c) {
        const bool slash = c == '/' || (special() && c == '\\');
        if (!slash && c != eof && c != '?' && c != '#') {
            const char byte = static_cast<char>(c);
            // Ordinary bytes are encoded into the current segment one by one.
            percent_encode_append(std::string_view(&byte, 1), EncodeSet::path, buffer_);
            return;
        }
        auto& path = segments(url_);
        // ".." at the end, or before '?' or '#', leaves a trailing empty segment: "/a/b/.." gives
        // "/a/".
        if (is_double_dot(buffer_)) {
            shorten_path(url_);
            if (!slash) {
                path.emplace_back();
            }
        } else if (is_single_dot(buffer_)) {
            if (!slash) {
                path.emplace_back();
            }
        } else {
            // A first segment "C|" in a file URL becomes "C:".
            if (url_.scheme == "file" && path.empty() && is_windows_drive_letter(buffer_)) {
                buffer_[1] = ':';
            }
            path.push_back(std::move(buffer_));
        }
        buffer_.clear();
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        }
    }

    void opaque_path(int c) {
        auto& path = std::get<std::string>(url_.path);
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c == ' ') {
            // A space just before the query or fragment is escaped so that it survives their
            // removal.
            const auto rest = remaining();
            path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != eof) {
            const char byte = static_cast<char>(c);
            // Opaque paths encode only C0 controls and bytes above 0x7F, so most characters stay
            // as written.
            percent_encode_append(std::string_view(&byte, 1), EncodeSet::c0_control, path);
        }
    }

    std::string_view in_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    std::string buffer_;
    // Signed because a restart sets it to -1.
    std::ptrdiff_t p_ = 0;
    // These flags live for a single parse, which is why each Parser is used once.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

std::string form_encode_text(std::string_view text) {
    std::string out;
    // Invalid UTF-8 is replaced by U+FFFD before encoding.
    if (is_valid_utf8(text)) {
        percent_encode_append(text, EncodeSet::form, out, true);
    } else {
        percent_encode_append(decode_utf8_lossy(text), EncodeSet::form, out, true);
    }
    return out;
}

std::string form_decode_text(std::string_view text) {
    std::string plus_as_space(text);
    // '+' becomes a space before percent-decoding, so an encoded plus survives: "a+b%2Bc" gives "a
    // b+c".
    std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
    auto decoded = percent_decode(plus_as_space);
    // Decoded bytes that are not valid UTF-8 are repaired the same way as the input of the
    // encoder.
    return is_valid_utf8(decoded) ? decoded : decode_utf8_lossy(decoded);
}

} // namespace

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::string Url::href() const {
    std::string out = protocol();
    if (host) {
        out += "//";
        // Userinfo and '@' appear only when a username or password is set; an empty password also
        // drops the ':'.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += host_text();
    } else if (!has_opaque_path()) {
        // "/." keeps a path starting with an empty segment from reading as an authority.
        const auto& segments = std::get<Segments>(path);
        if (segments.size() > 1 && segments[0].empty()) {
            out += "/.";
        }
    }
    out += pathname();
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::protocol() const {
    return scheme + ":";
}

std::string Url::host_text() const {
    if (!host) {
        return "";
    }
    // host_text carries the port, which is kept only when it differs from the scheme's default.
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::hostname() const {
    return host.value_or("");
}

std::string Url::port_text() const {
    return port ? std::to_string(*port) : "";
}

std::string Url::pathname() const {
    if (has_opaque_path()) {
        return std::get<std::string>(path);
    }
    std::string out;
    for (const auto& segment : std::get<Segments>(path)) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    // An empty query and an absent one both give "", unlike href(), which keeps a bare '?'.
    return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : "";
}

std::string Url::origin() const {
    if (scheme == "blob") {
        const auto inner = parse_url(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return inner->origin();
        }
        return "null";
    }
    // File and non-special URLs get the origin "null".
    if (is_special() && scheme != "file") {
        return scheme + "://" + host_text();
    }
    return "null";
}

qv::Expected<Url, std::string> parse_url(std::string_view input, const Url* base) {
    const auto cleaned = clean_input(input);
    return Parser(cleaned, base).run();
}

std::string form_urlencode(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // '&' goes only between pairs; every pair writes at least '=', so out is nonempty after
        // the first one.
        if (!out.empty()) {
            out += '&';
        }
        out += form_encode_text(name);
        out += '=';
        out += form_encode_text(value);
    }
    return out;
}

FormPairs form_urldecode(std::string_view input) {
    FormPairs pairs;
    while (!input.empty()) {
        const auto amp = input.find('&');
        const auto sequence = input.substr(0, amp);
        input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
        // Empty pieces are skipped: "a=1&&b" gives two pairs.
        if (sequence.empty()) {
            continue;
        }
        // The first '=' splits the pair: "a=b=c" gives name "a" and value "b=c"; without '=' the
        // value is empty.
        const auto equals = sequence.find('=');
        const auto name = sequence.substr(0, equals);
        const auto value =
            equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
        pairs.emplace_back(form_decode_text(name), form_decode_text(value));
    }
    return pairs;
}

void append_query_pairs(Url& url, const FormPairs& pairs) {
    if (pairs.empty()) {
        return;
    }
    auto encoded = form_urlencode(pairs);
    // An absent or empty query is replaced; otherwise the pairs follow the existing query after
    // '&'.
    if (!url.query || url.query->empty()) {
        url.query = std::move(encoded);
    } else {
        *url.query += '&' + encoded;
    }
}

} // namespace qv::inline core
