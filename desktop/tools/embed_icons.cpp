// Build-time tool: writes every PNG picture of the icons folder, with its size, as a C++ source
// file compiled into the launcher (the window's icons and the ones it installs for the desktop).
// Each picture must be square, and no two may have the same size.
//
//   embed_icons <icons folder> <output .cpp>

#include "generated_source.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using generated_source::read_whole;
using generated_source::write_byte_array;
using generated_source::write_replacing;

namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::uint32_t largest_icon = 1024;

struct Icon {
    std::uint32_t size = 0;
    std::string png;
    fs::path file;
};

std::uint32_t big_endian_32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes.substr(0, 4)) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

// The side of a square PNG picture, read from its header chunk; 0 for anything else.
std::uint32_t square_png_size(std::string_view png) {
    if (png.size() < 24 || !png.starts_with(png_signature) || png.substr(12, 4) != "IHDR") {
        return 0;
    }
    const std::uint32_t width = big_endian_32(png.substr(16));
    const std::uint32_t height = big_endian_32(png.substr(20));
    return width == height && width <= largest_icon ? width : 0;
}

std::string generate(const std::vector<Icon>& icons) {
    std::ostringstream out;
    out << "// Generated from desktop/icons by embed_icons; do not edit.\n"
           "#include \"shell/app_icons.hpp\"\n\n"
           "namespace qv::shell {\n\nnamespace {\n\n";
    for (const Icon& icon : icons) {
        write_byte_array(out, "icon_" + std::to_string(icon.size), icon.png);
    }
    out << "constexpr PackagedIcon icons[] = {\n";
    for (const Icon& icon : icons) {
        out << "    {" << icon.size << ", icon_" << icon.size << "},\n";
    }
    out << "};\n\n"
           "} // namespace\n\n"
           "std::span<const PackagedIcon> packaged_icons() { return icons; }\n\n"
           "} // namespace qv::shell\n";
    return out.str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "embed_icons: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: embed_icons <dossier des icônes> <fichier .cpp produit>");
    }
    const fs::path folder = argv[1];
    const fs::path output = argv[2];
    std::vector<Icon> icons;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error) || it->path().extension() != ".png") {
            continue;
        }
        Icon icon;
        icon.file = it->path();
        if (!read_whole(icon.file, icon.png)) {
            return fail("lecture impossible : " + icon.file.string());
        }
        icon.size = square_png_size(icon.png);
        if (icon.size == 0) {
            return fail(icon.file.string() + " n'est pas une image PNG carrée d'au plus " +
                        std::to_string(largest_icon) + " pixels");
        }
        icons.push_back(std::move(icon));
    }
    if (error) {
        return fail("parcours de " + folder.string() + " impossible : " + error.message());
    }
    if (icons.empty()) {
        return fail("aucune icône PNG dans " + folder.string());
    }
    std::ranges::sort(icons, {}, &Icon::size);
    const auto twin = std::ranges::adjacent_find(icons, {}, &Icon::size);
    if (twin != icons.end()) {
        return fail(twin->file.string() + " et " + std::next(twin)->file.string() +
                    " ont la même taille");
    }
    if (!write_replacing(output, generate(icons))) {
        return fail("écriture impossible : " + output.string());
    }
    return 0;
}
