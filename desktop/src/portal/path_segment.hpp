#pragma once

#include <string>
#include <string_view>

namespace qv {

// One path segment as RFC 3986 writes it: unreserved characters, sub-delimiters, ":" and "@"
// stay, every other byte is written "%XX" (upper-case hex). A segment "." or ".." is written
// all encoded, so that it stays a segment and never climbs the path.
std::string encode_path_segment(std::string_view segment);

} // namespace qv
