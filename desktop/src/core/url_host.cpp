/*
 * Turns the host part of a URL into its serialized form. parse_host sends bracketed input to the
 * IPv6 piece parser and serializer, and opaque hosts to a forbidden-character check plus C0
 * percent-encoding. Any other host is percent-decoded, decoded as lossy UTF-8, mapped through
 * ICU's UTS #46 and checked for forbidden domain characters. A domain whose last label looks
 * numeric is then reparsed as IPv4. The ICU object is created once, on first use, and every later
 * call shares it; if it can't be created, the program stops through fatal().
 */
#include "core/url_host.hpp"

#include "core/expected.hpp"
#include "core/fatal.hpp"
#include "core/percent_encoding.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unicode/uidna.h>
#include <vector>

namespace qv::inline core {

namespace {

using HostResult = Expected<std::string, std::string>;

// Arithmetic on IPv4 parts saturates here: anything at or above 2^32 is refused anyway.
constexpr std::uint64_t ipv4_number_cap = std::uint64_t{1} << 40;

// Callers compare the result against a radix or test it for >= 0, so the -1 returned for a non-hex
// character is refused in every radix.
int hex_digit_value(int c) {
    if (is_ascii_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The check is made byte by byte, so the bytes of a multibyte UTF-8 sequence are never forbidden
// here.
bool is_forbidden_host_code_point(char c) {
    return c == '\0' || std::string_view("\t\n\r #/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// Always returns at least one part, even for empty text, so callers can use back() without
// checking. For example, "a..b." gives "a", "", "b" and "".
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal; "0x" alone is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty part, such as the middle one in "1..2", is not a number.
    if (part.empty()) {
        return std::nullopt;
    }
    // "0x1F" is read as hexadecimal 31 and "017" as octal 15. A lone "0" stays decimal because the
    // prefix needs two characters. For "0x", removing the prefix leaves nothing, so the loop is
    // skipped and the result is 0.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = hex_digit_value(c);
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        // Capping at 2^40 keeps value * 16 from overflowing. The cap is still above 2^32, so a
        // capped value fails the range checks in parse_ipv4.
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<unsigned>(digit),
                         ipv4_number_cap);
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // A single trailing dot is dropped, so "1.2.3.4." tests "4". Text that yields only one empty
    // part is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    // All-digit labels count even when they are not valid numbers. "example.09" is sent to
    // parse_ipv4, where the invalid octal "09" makes it an error instead of a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view domain) {
    auto parts = split_on_dots(domain);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    // More than four parts is an error. One trailing empty part was already removed, so "1.2.3.4."
    // is still accepted.
    if (parts.size() > 4) {
        return tl::unexpected<std::string>("invalid IPv4 address");
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return tl::unexpected<std::string>("invalid IPv4 address");
        }
        numbers.push_back(*number);
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return tl::unexpected<std::string>("invalid IPv4 address");
        }
    }
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return tl::unexpected<std::string>("invalid IPv4 address");
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            out += '.';
        }
    }
    return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    // Holds the piece index where "::" stands. The pieces parsed after it are moved to the end of
    // the address once parsing is done.
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    const auto at = [&input](std::size_t index) -> int {
        return index < input.size() ? static_cast<unsigned char>(input[index]) : -1;
    };
    // A leading ":" is accepted only as part of "::".
    if (at(i) == ':') {
        if (at(i + 1) != ':') {
            return std::nullopt;
        }
        i += 2;
        compress = ++piece;
    }
    while (at(i) != -1) {
        if (piece == 8) {
            return std::nullopt;
        }
        // Meeting a ":" here means a second ":" right after the one that ended a piece. A second
        // "::" is refused.
        if (at(i) == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++i;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits go into one piece. A fifth digit is then neither ".", ":" nor
        // the end, so the input is refused.
        while (length < 4 && hex_digit_value(at(i)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(at(i)));
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            // Steps back over the digits just read so that they can be parsed again as decimal
            // IPv4 numbers.
            i -= length;
            int numbers_seen = 0;
            while (at(i) != -1) {
                if (numbers_seen > 0) {
                    if (at(i) != '.' || numbers_seen >= 4) {
                        return std::nullopt;
                    }
                    ++i;
                }
                if (!is_ascii_digit(at(i))) {
                    return std::nullopt;
                }
                std::optional<unsigned> number;
                while (is_ascii_digit(at(i))) {
                    const auto digit = static_cast<unsigned>(at(i) - '0');
                    if (!number) {
                        number = digit;
                    } else if (*number == 0) {
                        return std::nullopt;
                    } else {
                        number = *number * 10 + digit;
                    }
                    if (*number > 255) {
                        return std::nullopt;
                    }
                    ++i;
                }
                // Two numbers fill one 16-bit piece: "1.2" gives 0x0102.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *number);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (at(i) == ':') {
            ++i;
            // A trailing single ":" is refused.
            if (at(i) == -1) {
                return std::nullopt;
            }
        } else if (at(i) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Example: for "1::2", 1 goes to piece 0, compress becomes 2 and 2 lands in piece 2. One
        // swap then moves it to piece 7, giving 1,0,0,0,0,0,0,2.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written "::".
    std::optional<std::size_t> compress;
    // Starting at 1 means a single zero piece is never compressed. The strict ">" keeps the first
    // of two runs of equal length.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end == i ? i + 1 : end;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // Inside the address the previous piece has already written its ":", so one more ":"
            // makes "::". A run that reaches the end, as in 1,0,0,0,0,0,0,0, leaves "[1::]".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        std::string piece;
        // Writes hex digits without leading zeros; the empty-string test makes a zero piece print
        // as "0".
        for (unsigned value = address[i]; value != 0 || piece.empty(); value >>= 4) {
            piece.insert(piece.begin(), digits[value & 0x0F]);
        }
        out += piece;
        if (i != 7) {
            out += ':';
        }
    }
    out += ']';
    return out;
}

const UIDNA* uts46() {
    // The function-local static is initialized once, even with concurrent callers, and uidna_close
    // runs at program exit.
    static const std::unique_ptr<UIDNA, decltype(&uidna_close)> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        // No hyphen, length or STD3 rules: only those three checks and non-transitional mapping.
        UIDNA* idna = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        if (U_FAILURE(status)) {
            fatal(std::string("[url] ICU UTS #46 indisponible : ") + u_errorName(status));
        }
        return std::unique_ptr<UIDNA, decltype(&uidna_close)>(idna, &uidna_close);
    }();
    return instance.get();
}

// UTS #46 errors that the URL Standard's settings turn off (CheckHyphens and VerifyDnsLength are
// false); ICU reports them regardless.
constexpr std::uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

HostResult domain_to_ascii(std::string_view domain) {
    // An ASCII domain is only lower-cased: its "xn--" labels are not checked.
    if (std::all_of(domain.begin(), domain.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(domain);
        std::transform(out.begin(), out.end(), out.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return out;
    }
    // The starting size is only a guess. If it is too small, ICU reports overflow with the length
    // it needs, and the loop retries with that size.
    std::string out(domain.size() * 4 + 64, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(uts46(), domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        // Any error outside the ignored set refuses the domain, for example a bidi or CONTEXTJ
        // failure.
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) {
            return tl::unexpected<std::string>("invalid international domain name");
        }
        out.resize(static_cast<std::size_t>(length));
        // Mapping can remove every character, for example a domain made only of ignored code
        // points.
        if (out.empty()) {
            return tl::unexpected<std::string>("empty host");
        }
        return out;
    }
}

} // namespace

qv::Expected<std::string, std::string> parse_host(std::string_view input, bool opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) {
            return tl::unexpected<std::string>("invalid IPv6 address");
        }
        // The brackets are stripped; "[]" passes an empty string, which the piece parser refuses.
        const auto address = parse_ipv6_pieces(input.substr(1, input.size() - 2));
        if (!address) {
            return tl::unexpected<std::string>("invalid IPv6 address");
        }
        return serialize_ipv6(*address);
    }
    if (opaque) {
        if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) {
            return tl::unexpected<std::string>("invalid host character");
        }
        std::string out;
        percent_encode_append(input, EncodeSet::c0_control, out);
        return out;
    }
    // Decoding comes before mapping, so "%41" becomes "A" and then "a".
    const auto domain = decode_utf8_lossy(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) {
        return ascii;
    }
    // Checked after mapping, because decoding can reveal forbidden characters: "%2F" becomes "/".
    if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_code_point)) {
        return tl::unexpected<std::string>("invalid domain character");
    }
    if (ends_in_a_number(*ascii)) {
        return parse_ipv4(*ascii);
    }
    return ascii;
}

} // namespace qv::inline core
