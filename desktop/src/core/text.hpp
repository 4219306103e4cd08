#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {

bool is_valid_utf8(std::string_view bytes);

// Replaces each invalid sequence by U+FFFD, one replacement per maximal invalid subpart (the
// WHATWG and Unicode "substitution of maximal subparts" practice).
std::string decode_utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The byte length of the White_Space character that starts at `pos`, or 0 when the bytes there
// are another character or not valid UTF-8.
std::size_t white_space_length_at(std::string_view text, std::size_t pos);

// Trims Unicode White_Space at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

bool is_blank(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// The byte length of the first `count` code points of valid UTF-8 text.
std::size_t code_points_prefix_bytes(std::string_view text, std::size_t count);

// ASCII letters to lower case, every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Equal once ASCII letters are lower-cased.
bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

// '0' to '9'; `c` may be a byte or a code point.
bool is_ascii_digit(int c);

// A size cap as the messages write it: in Mo when a whole number of MiB ("512 Mo"), else in Ko
// when a whole number of KiB ("256 Ko"), else in bytes ("100 octets").
std::string byte_cap_text(std::uint64_t bytes);

// The texts one after the other, `separator` between each two.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);

// The lines of a text: "\n" ends a line, a "\r" before it is dropped, and the last line's ending
// is optional.
std::vector<std::string_view> split_lines(std::string_view text);

// Untrusted bytes shown in a log line: printable ASCII kept, every other byte (line feeds
// included) shown as '?', cut after `max_bytes` with "...".
std::string printable_excerpt(std::string_view bytes, std::size_t max_bytes);

// A decimal number made of ASCII digits only that fits in 64 bits; nothing for anything else.
std::optional<std::uint64_t> parse_u64(std::string_view digits);

} // namespace qv::inline core
