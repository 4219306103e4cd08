#include "portal/path_segment.hpp"

#include <string_view>

namespace qv {

namespace {

bool stays_plain(char c) {
    constexpr std::string_view marks = "-._~!$&'()*+,;=:@";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
}

void append_encoded(std::string& out, char c) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
}

} // namespace

std::string encode_path_segment(std::string_view segment) {
    const bool dot_segment = segment == "." || segment == "..";
    std::string out;
    out.reserve(segment.size());
    for (const char c : segment) {
        if (stays_plain(c) && !dot_segment) {
            out.push_back(c);
        } else {
            append_encoded(out, c);
        }
    }
    return out;
}

} // namespace qv
