/*
 * Byte-level text helpers built mostly on decode_step, which reads one code point, or one maximal
 * invalid subpart, starting at a given position. Validation, lossy decoding, white-space trimming
 * and code-point counting walk the bytes by the lengths decode_step reports, so an invalid
 * sequence is stepped over as a unit instead of stalling the walk. The remaining functions do
 * ASCII-only case folding, size wording, joining, line splitting, log excerpts and strict decimal
 * parsing, and none of them decode UTF-8.
 */
#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qv::inline core {

namespace {

// One decoding step; length is at least 1 in every case, which is what lets each caller's loop
// always advance.
struct Utf8Step {
    char32_t code_point; // U+FFFD when invalid
    std::size_t length;  // bytes consumed; for an invalid sequence, its maximal subpart
    bool valid;
};

constexpr char32_t replacement_character = 0xFFFD;

// Decodes the sequence starting at `pos`. The accepted ranges of the second byte after E0, ED, F0
// and F4 exclude overlongs, surrogates and values above U+10FFFF, so an invalid sequence stops at
// the first byte that cannot continue it.
Utf8Step decode_step(std::string_view bytes, std::size_t pos) {
    // `pos` must be inside `bytes`: the byte there is read without a bounds check.
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    // lower and upper bound only the first continuation byte; they are reset to 0x80..0xBF once it
    // is accepted.
    std::size_t needed = 0;
    char32_t value = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    // Leads C0 and C1 fall to the final branch, as they could only start overlong two-byte forms;
    // so do 0x80..0xBF and F5..FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            lower = 0xA0;
        } else if (lead == 0xED) {
            upper = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            lower = 0x90;
        } else if (lead == 0xF4) {
            upper = 0x8F;
        }
    } else {
        return {replacement_character, 1, false};
    }
    std::size_t length = 1;
    while (needed > 0) {
        // A sequence cut off by the end of input is one invalid subpart, e.g. E2 82 at the end
        // gives length 2.
        if (pos + length >= bytes.size()) {
            return {replacement_character, length, false};
        }
        const auto next = static_cast<std::uint8_t>(bytes[pos + length]);
        // The byte that cannot continue is not counted in `length`, so the next step decodes it
        // afresh, e.g. E0 9F: 9F is below 0xA0, the step has length 1 and 9F is read next.
        if (next < lower || next > upper) {
            return {replacement_character, length, false};
        }
        lower = 0x80;
        upper = 0xBF;
        // Six payload bits per continuation byte: E2 82 AC gives 2, then 2<<6|2 = 130, then
        // 130<<6|0x2C = 0x20AC.
        value = (value << 6) | (next & 0x3F);
        ++length;
        --needed;
    }
    return {value, length, true};
}

// True for the bytes 10xxxxxx that can only follow a lead byte.
bool is_continuation(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

} // namespace

// Empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Utf8Step step = decode_step(bytes, pos);
        if (!step.valid) {
            return false;
        }
        pos += step.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid bytes are copied by runs, ended only by an invalid sequence: game output is mostly
    // ASCII, read line by line.
    std::size_t run_start = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII bytes skip decode_step and stay in the current run.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = decode_step(bytes, pos);
        if (!step.valid) {
            // Flushes the valid run before the bad bytes, then writes one U+FFFD for the whole
            // subpart.
            out.append(bytes.substr(run_start, pos - run_start));
            out.append("\xEF\xBF\xBD");
            // E.g. "a" C3 "(b": C3 cannot be continued by '(', so "a", U+FFFD are written and the
            // run restarts at '('.
            run_start = pos + step.length;
        }
        pos += step.length;
    }
    // Copies the last run; input with no invalid sequence is copied here in one piece.
    out.append(bytes.substr(run_start));
    return out;
}

bool is_unicode_white_space(char32_t code_point) {
    switch (code_point) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // U+0009..U+000D are tab, line feed, vertical tab, form feed and carriage return;
        // U+2000..U+200A are the typographic spaces.
        return (code_point >= 0x0009 && code_point <= 0x000D) ||
               (code_point >= 0x2000 && code_point <= 0x200A);
    }
}

// A caller can skip white space by adding this length while it is nonzero; `pos` must be inside
// `text`.
std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
    const Utf8Step step = decode_step(text, pos);
    return step.valid && is_unicode_white_space(step.code_point) ? step.length : 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Step step = decode_step(text, begin);
        if (!step.valid || !is_unicode_white_space(step.code_point)) {
            break;
        }
        begin += step.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over at most three continuation bytes, never below `begin`, to find the lead
        // byte of the last character.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(text[start])) {
            --start;
        }
        const Utf8Step step = decode_step(text, start);
        // Trimming stops unless the character found ends exactly at `end`: e.g. a trailing E3 80
        // 80 decodes to U+3000 of length 3 and is trimmed, while a stray continuation byte stops
        // the trim.
        if (!step.valid || start + step.length != end || !is_unicode_white_space(step.code_point)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

// On invalid UTF-8 each maximal invalid subpart counts as one; empty text gives 0.
std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos += decode_step(text, pos).length;
        ++count;
    }
    return count;
}

// A `count` beyond the text's code points gives the whole byte size.
std::size_t code_points_prefix_bytes(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    while (pos < text.size() && count > 0) {
        pos += decode_step(text, pos).length;
        --count;
    }
    return pos;
}

// Only 'A'..'Z' change; bytes above 0x7F fall outside the range whether char is signed or not.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = ascii_lower(c);
    }
    return lower;
}

bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}

// Zero stays "0 octets" because of the nonzero checks. 1,572,864 bytes is not a whole MiB but is
// 1,536 KiB, so it gives "1536 Ko"; 1,536 bytes gives "1536 octets".
std::string byte_cap_text(std::uint64_t bytes) {
    constexpr std::uint64_t kibibyte = 1024;
    constexpr std::uint64_t mebibyte = 1024 * kibibyte;
    if (bytes != 0 && bytes % mebibyte == 0) {
        return std::to_string(bytes / mebibyte) + " Mo";
    }
    if (bytes != 0 && bytes % kibibyte == 0) {
        return std::to_string(bytes / kibibyte) + " Ko";
    }
    return std::to_string(bytes) + " octets";
}

// No texts give an empty string; a single text gets no separator.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += texts[i];
    }
    return joined;
}

// "a\r\n\nb\n" gives "a", "" and "b": a final "\n" adds no empty line because the loop stops on
// empty text, and "" gives no lines; only one '\r' is dropped before each '\n'.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string printable_excerpt(std::string_view bytes, std::size_t max_bytes) {
    std::string shown;
    for (const char c : bytes.substr(0, max_bytes)) {
        // Bytes above 0x7F also become '?': negative when char is signed, above '~' when it is
        // not.
        shown.push_back(c >= ' ' && c <= '~' ? c : '?');
    }
    // "..." is added only when bytes were actually cut off.
    if (bytes.size() > max_bytes) {
        shown += "...";
    }
    return shown;
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    std::uint64_t number = 0;
    const char* const end = digits.data() + digits.size();
    // For an unsigned type from_chars accepts no sign and skips no white space.
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    // Empty text, "12a" (stops at 'a') and "18446744073709551616" (out of range) all give nothing.
    if (digits.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return number;
}

} // namespace qv::inline core
