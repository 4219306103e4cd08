// What the build-time tools that turn files into C++ sources share: reading a file, writing a byte
// array and a string literal, and replacing the output file in one step.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace generated_source {

inline bool read_whole(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A C++ string literal of printable ASCII; other bytes as octal escapes.
inline std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '?') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte >= 0x20 && byte < 0x7f) {
            out.push_back(c);
        } else {
            std::array<char, 5> escape{};
            std::snprintf(escape.data(), escape.size(), "\\%03o", byte);
            out += escape.data();
        }
    }
    return out + "\"";
}

// "constexpr unsigned char <name>[] = {…};" holding the bytes.
inline void write_byte_array(std::ostream& out, std::string_view name, std::string_view bytes) {
    out << "constexpr unsigned char " << name << "[] = {";
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        out << (b % 24 == 0 ? "\n    " : "")
            << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ',';
    }
    out << "\n};\n\n";
}

// Writes a temporary file beside the target and renames it over the target, so that an
// interrupted build never leaves half a source behind. A target that already holds `text` is left
// as it is: the build then sees it unchanged and compiles and links nothing again.
inline bool write_replacing(const std::filesystem::path& target, const std::string& text) {
    if (std::string current; read_whole(target, current) && current == text) {
        return true;
    }
    const std::filesystem::path temporary = target.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    return !error;
}

} // namespace generated_source
