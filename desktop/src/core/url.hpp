#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::inline core {

// A URL as the WHATWG URL Standard models it. Every part is held in its serialized form (already
// percent-encoded), so the getters only assemble text.
struct Url {
    std::string scheme; // lower case, without the ":"
    std::string username;
    std::string password;
    // The serialized host: a domain, a dotted IPv4 address, "[...]" for IPv6, an opaque host, or
    // empty ("file:///x"). No host at all for "mailto:x" or "sc:/x".
    std::optional<std::string> host;
    std::optional<std::uint16_t> port; // never the scheme's default port
    // A list of segments ("/a/b" holds "a" and "b"), or an opaque path ("mailto:x" holds "x").
    std::variant<std::vector<std::string>, std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // http, https, ws, wss, ftp or file.
    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }

    std::string href() const;
    std::string protocol() const;  // "https:"
    std::string host_text() const; // host and ":port" when a port is set
    std::string hostname() const;
    std::string port_text() const;
    std::string pathname() const;
    std::string search() const; // "?q" or empty (also for an empty query)
    std::string hash() const;   // "#f" or empty (also for an empty fragment)
    // "scheme://host[:port]" for http(s), ws(s), ftp and blob URLs wrapping http(s); "null" for
    // every other URL (file included).
    std::string origin() const;
};

// The basic URL parser, with an optional base for relative input. Input is UTF-8; an invalid
// sequence is read as U+FFFD (so it ends up percent-encoded as EF BF BD, or refused in a domain).
// The error text describes the fault, for logs.
qv::Expected<Url, std::string> parse_url(std::string_view input, const Url* base = nullptr);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: "name=value" joined by "&", a space written "+", ASCII
// letters, digits and "*-._" kept, every other byte written "%XX" (upper-case hex). Invalid UTF-8
// in a name or value is written as U+FFFD.
std::string form_urlencode(const FormPairs& pairs);

// The reverse: empty sequences skipped, "+" read as a space, "%XX" resolved (a "%" not followed
// by two hex digits is kept as is), invalid UTF-8 after decoding replaced by U+FFFD.
FormPairs form_urldecode(std::string_view input);

// Adds the pairs, form-encoded, after the URL's query ("&" between the old and the new pairs).
// No pairs leave the URL untouched.
void append_query_pairs(Url& url, const FormPairs& pairs);

} // namespace qv::inline core
