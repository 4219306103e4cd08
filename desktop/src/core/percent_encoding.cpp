/*
 * Percent-encodes and decodes bytes for the parts of an address. in_set decides, byte by byte,
 * whether a set needs that byte encoded. percent_encode_append writes the result, and
 * encode_path_segment builds single segments on top of it. percent_decode undoes the encoding.
 */
#include "core/percent_encoding.hpp"

namespace qv::inline core {

namespace {

// Bytes outside printable ASCII (0x20 to 0x7E) are encoded in every set. The sets below then
// either list what they add or, for form, path_segment and unreserved, list what they keep.
bool in_set(unsigned char byte, EncodeSet set) {
    if (byte < 0x20 || byte > 0x7E) {
        return true;
    }
    const auto one_of = [byte](std::string_view chars) {
        return chars.find(static_cast<char>(byte)) != std::string_view::npos;
    };
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return one_of(" \"<>`");
    case EncodeSet::query:
        return one_of(" \"#<>");
    case EncodeSet::special_query:
        return one_of(" \"#<>'");
    case EncodeSet::path:
        return one_of(" \"#<>?^`{}");
    case EncodeSet::userinfo:
        return one_of(" \"#<>?^`{}/:;=@[\\]|");
    case EncodeSet::form:
        // Only ASCII letters, digits and * - . _ stay as they are, so "~" becomes "%7E" here but
        // not under unreserved.
        return !((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= 'a' && byte <= 'z') || one_of("*-._"));
    case EncodeSet::path_segment:
        return !((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= 'a' && byte <= 'z') || one_of("-._~!$&'()*+,;=:@"));
    case EncodeSet::unreserved:
        return !((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= 'a' && byte <= 'z') || one_of("-._~"));
    }
    // Reached only for a value outside the enumerators, which is then encoded.
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

void percent_encode_append(std::string_view bytes, EncodeSet set, std::string& out,
                           bool space_as_plus) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The space test comes before the set test, so a space becomes "+" even in a set that
        // would encode it.
        if (space_as_plus && byte == ' ') {
            out += '+';
        } else if (in_set(byte, set)) {
            out += '%';
            // High nibble first, then low: "#" (0x23) becomes "%23", and byte 0xC3 becomes "%C3".
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

std::string encode_path_segment(std::string_view segment) {
    std::string out;
    // The path_segment set keeps ".", so these two segments must be encoded by hand: ".." becomes
    // "%2E%2E".
    if (segment == "." || segment == "..") {
        for (std::size_t i = 0; i < segment.size(); ++i) {
            out += "%2E";
        }
        return out;
    }
    percent_encode_append(segment, EncodeSet::path_segment, out);
    return out;
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The bound needs both hex digits inside the input, so a trailing "%4" or a "%zz" is
        // copied as written.
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
            hex_value(bytes[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
            // Skips the two digits. The decoded byte is not read again, so "%2541" gives "%41",
            // not "A".
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

} // namespace qv::inline core
