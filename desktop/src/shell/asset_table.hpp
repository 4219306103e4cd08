#pragma once

#include "core/expected.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qv::shell {

// One file of the built web UI, compiled into the executable as one Brotli stream.
struct PackagedAsset {
    std::string_view path; // "/index.html", "/assets/…"
    std::string_view content_type;
    std::span<const unsigned char> brotli;
    std::size_t plain_size = 0;
};

// Generated at build time from dist/: every file, sorted by path.
std::span<const PackagedAsset> packaged_assets();
// The SHA-256 source expressions ("'sha256-…'") of the script files, in path order.
std::span<const std::string_view> packaged_script_hashes();

// The file served for a request path of the page's origin: the path itself, then with ".html",
// then with "/index.html", then the page itself; an empty path or "/" is the page.
const PackagedAsset* find_packaged_asset(std::string_view request_path);

// The file's bytes, decompressed into a fresh buffer; the error text is for the logs.
qv::Expected<std::string, std::string> decompress_asset(const PackagedAsset& asset);

} // namespace qv::shell
