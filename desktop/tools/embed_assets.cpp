// Build-time tool: compresses every file of the built web UI with Brotli and writes them, with
// their content types and the SHA-256 source expressions of the scripts, as a C++ source file
// compiled into the launcher.
//
//   embed_assets <dist folder> <output .cpp>

#include "generated_source.hpp"

#include <algorithm>
#include <array>
#include <brotli/encode.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using generated_source::literal;
using generated_source::read_whole;
using generated_source::write_byte_array;
using generated_source::write_replacing;

namespace {

constexpr int brotli_quality = 11;
constexpr int brotli_window_bits = 22;

struct Entry {
    std::string key;
    std::string content_type;
    std::string compressed;
    std::size_t plain_size = 0;
    bool script = false;
    std::string plain_sha256; // source expression, scripts only
};

struct ContentType {
    std::string_view extension;
    std::string_view type;
    bool script;
};

constexpr std::array<ContentType, 17> content_types{{
    {".html", "text/html", false},
    {".js", "text/javascript", true},
    {".mjs", "text/javascript", true},
    {".css", "text/css", false},
    {".json", "application/json", false},
    {".map", "application/json", false},
    {".svg", "image/svg+xml", false},
    {".png", "image/png", false},
    {".jpg", "image/jpeg", false},
    {".jpeg", "image/jpeg", false},
    {".webp", "image/webp", false},
    {".ico", "image/x-icon", false},
    {".ttf", "font/ttf", false},
    {".woff", "font/woff", false},
    {".woff2", "font/woff2", false},
    {".txt", "text/plain", false},
    {".wasm", "application/wasm", false},
}};

const ContentType* content_type_of(const fs::path& file) {
    std::string extension = file.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    const auto found = std::ranges::find(content_types, extension, &ContentType::extension);
    return found == content_types.end() ? nullptr : &*found;
}

bool compress(const std::string& plain, std::string& out) {
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(plain.size()), 64);
    out.resize(size);
    if (BrotliEncoderCompress(brotli_quality, brotli_window_bits, BROTLI_MODE_GENERIC, plain.size(),
                              reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
        return false;
    }
    out.resize(size);
    return true;
}

// "'sha256-" + Base64 of the digest + "'".
std::string sha256_source_expression(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digest_size, EVP_sha256(), nullptr);
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(base64.data()),
                       static_cast<std::size_t>(length)) +
           "'";
}

std::string generate(const std::vector<Entry>& entries) {
    std::ostringstream out;
    out << "// Generated from the built web UI by embed_assets; do not edit.\n"
           "#include \"shell/asset_table.hpp\"\n\n"
           "namespace qv::shell {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        write_byte_array(out, "asset_" + std::to_string(i), entries[i].compressed);
    }
    out << "constexpr PackagedAsset assets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out << "    {" << literal(entries[i].key) << ", " << literal(entries[i].content_type)
            << ", asset_" << i << ", " << entries[i].plain_size << "},\n";
    }
    out << "};\n\n";
    std::vector<std::string> hashes;
    for (const Entry& entry : entries) {
        if (entry.script) {
            hashes.push_back(entry.plain_sha256);
        }
    }
    if (!hashes.empty()) {
        out << "constexpr std::string_view script_hashes[] = {\n";
        for (const std::string& hash : hashes) {
            out << "    " << literal(hash) << ",\n";
        }
        out << "};\n\n";
    }
    out << "} // namespace\n\n"
           "std::span<const PackagedAsset> packaged_assets() { return assets; }\n\n"
           "std::span<const std::string_view> packaged_script_hashes() { return "
        << (hashes.empty() ? "{}" : "script_hashes")
        << "; }\n\n"
           "} // namespace qv::shell\n";
    return out.str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: embed_assets <dossier dist> <fichier .cpp produit>");
    }
    const fs::path dist = argv[1];
    const fs::path output = argv[2];
    std::error_code error;
    if (!fs::is_regular_file(dist / "index.html", error)) {
        return fail("l'interface web n'est pas construite (" + (dist / "index.html").string() +
                    " introuvable). Lancez `npm ci && npm run build` à la racine du dépôt, puis "
                    "relancez la compilation.");
    }

    std::vector<Entry> entries;
    for (auto it = fs::recursive_directory_iterator(dist, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        const fs::path file = it->path();
        Entry entry;
        entry.key = "/" + fs::relative(file, dist).generic_string();
        const ContentType* type = content_type_of(file);
        entry.content_type = type ? type->type : "application/octet-stream";
        entry.script = type && type->script;
        std::string plain;
        if (!read_whole(file, plain)) {
            return fail("lecture impossible : " + file.string());
        }
        if (!compress(plain, entry.compressed)) {
            return fail("compression Brotli impossible : " + file.string());
        }
        entry.plain_size = plain.size();
        if (entry.script) {
            entry.plain_sha256 = sha256_source_expression(plain);
        }
        entries.push_back(std::move(entry));
    }
    if (error) {
        return fail("parcours de " + dist.string() + " impossible : " + error.message());
    }
    std::ranges::sort(entries, {}, &Entry::key);
    if (!write_replacing(output, generate(entries))) {
        return fail("écriture impossible : " + output.string());
    }
    return 0;
}
