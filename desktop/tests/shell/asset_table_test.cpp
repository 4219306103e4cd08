/*
 * Checks the table of packaged web UI assets against the built files under QUORVEL_DIST_DIR. It
 * covers the same keys in the same sorted order, each brotli blob decompressing to its file's
 * bytes, content types by extension, script hashes, and how lookup falls back to the page. It also
 * checks that decompression refuses damaged entries. dist_files reads the dist tree into a map
 * keyed like the table. served_bytes goes through find_packaged_asset and then decompress_asset,
 * as serving a request would.
 */
#include "core/files.hpp"
#include "shell/asset_table.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace qv::shell {
namespace {

// The built web UI on disk, keyed like the table: "/" + path inside dist/.
std::map<std::string, std::string> dist_files() {
    const fs::path dist = QUORVEL_DIST_DIR;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) {
            // Each file is read with a 1 GiB cap (1ULL << 30) and with symbolic links refused. A
            // failed read is reported, and its key still gets an empty string, so later
            // comparisons fail instead of the key going missing.
            auto bytes = read_regular_file(entry.path(), 1ULL << 30, LinkRule::refuse);
            EXPECT_TRUE(bytes) << entry.path();
            // The path is made relative with "/" separators and prefixed with "/":
            // dist/assets/x.js becomes "/assets/x.js". std::map keeps keys in ascending byte
            // order, which the tests below rely on.
            files["/" + fs::relative(entry.path(), dist).generic_string()] = bytes.value_or("");
        }
    }
    return files;
}

std::string served_bytes(std::string_view request) {
    const PackagedAsset* asset = find_packaged_asset(request);
    if (asset == nullptr) {
        // No asset at all is a failure; the empty string returned then fails the caller's
        // comparison too.
        ADD_FAILURE() << "nothing served for \"" << request << "\"";
        return {};
    }
    auto plain = decompress_asset(*asset);
    EXPECT_TRUE(plain) << request;
    return plain.value_or("");
}

// Turns bytes into a script hash in the form a Content-Security-Policy uses. The 32-byte SHA-256
// digest is base64 encoded and wrapped as 'sha256-…', with the single quotes included.
std::string sha256_source_expression(const std::string& bytes) {
    std::array<guint8, 32> digest{};
    // In and out: the buffer's capacity on entry, the number of digest bytes written on return.
    gsize size = digest.size();
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    g_checksum_get_digest(checksum, digest.data(), &size);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest.data(), size);
    std::string expression = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return expression;
}

// "/assets/a.min.js" gives ".js"; a key with no dot in its last part, such as "/assets", gives "".
std::string extension_of(std::string_view key) {
    return fs::path(key).extension().string();
}

TEST(PackagedAssets, HoldExactlyTheBuiltFilesInLookupOrder) {
    const auto files = dist_files();
    // Stops with a hint when the web UI has not been built, since every later comparison would be
    // against an empty dist folder.
    ASSERT_TRUE(files.contains("/index.html")) << "build the web UI first (npm run build)";
    const auto assets = packaged_assets();
    std::vector<std::string> keys;
    for (const PackagedAsset& asset : assets) {
        keys.emplace_back(asset.path);
    }
    std::vector<std::string> expected;
    expected.reserve(files.size());
    for (const auto& [key, bytes] : files) {
        expected.push_back(key);
    }
    // The lookup is a binary search: the keys must be strictly ascending.
    EXPECT_EQ(keys, expected);
}

TEST(PackagedAssets, EveryFileDecompressesToItsBytes) {
    const auto files = dist_files();
    for (const PackagedAsset& asset : packaged_assets()) {
        const std::string key(asset.path);
        ASSERT_TRUE(files.contains(key)) << key;
        // The recorded plain size must equal the file's length, which is checked apart from
        // decompression.
        EXPECT_EQ(asset.plain_size, files.at(key).size()) << key;
        EXPECT_FALSE(asset.brotli.empty()) << key;
        auto plain = decompress_asset(asset);
        ASSERT_TRUE(plain) << key << ": " << plain.error();
        // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing both whole files.
        EXPECT_TRUE(*plain == files.at(key)) << key << " differs from its file in dist/";
    }
}

TEST(PackagedAssets, ContentTypeFollowsTheExtension) {
    const std::map<std::string, std::string> types{
        {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},      {".webp", "image/webp"},
        {".ttf", "font/ttf"},      {".woff", "font/woff"},     {".woff2", "font/woff2"}};
    for (const PackagedAsset& asset : packaged_assets()) {
        const auto type = types.find(extension_of(asset.path));
        // Any extension not listed in the map fails here, so a new file type in dist must be added
        // to it.
        ASSERT_NE(type, types.end()) << "no expected type for " << asset.path;
        EXPECT_EQ(asset.content_type, type->second) << asset.path;
    }
}

TEST(PackagedAssets, ScriptHashesAreTheDigestsOfTheScriptsInPathOrder) {
    std::vector<std::string> expected;
    // dist_files iterates in key order, so the expected hashes are those of the .js files in
    // ascending path order.
    for (const auto& [key, bytes] : dist_files()) {
        if (extension_of(key) == ".js") {
            expected.push_back(sha256_source_expression(bytes));
        }
    }
    // With no scripts, comparing two empty lists would prove nothing.
    ASSERT_FALSE(expected.empty());
    const std::vector<std::string> hashes(packaged_script_hashes().begin(),
                                          packaged_script_hashes().end());
    EXPECT_EQ(hashes, expected);
}

TEST(PackagedAssetLookup, PageAndKnownFilesAreServedAsThemselves) {
    std::vector<std::string> requests{"", "/", "//", "/index.html", "index.html", "/index"};
    for (const PackagedAsset& asset : packaged_assets()) {
        requests.emplace_back(asset.path);
    }
    for (const std::string& request : requests) {
        const PackagedAsset* asset = find_packaged_asset(request);
        ASSERT_NE(asset, nullptr) << request;
        std::string expected = request;
        // Strips all leading slashes: "//" becomes "", and "/index" becomes "index". Both of
        // those, like "", are expected to give the page; "index.html" without a slash finds
        // "/index.html".
        expected.erase(0, expected.find_first_not_of('/'));
        if (expected.empty() || expected == "index") {
            expected = "index.html";
        }
        EXPECT_EQ(asset->path, "/" + expected) << "request \"" << request << "\"";
    }
}

TEST(PackagedAssetLookup, UnknownPathsServeThePageMarkup) {
    const std::string page = dist_files().at("/index.html");
    for (const char* request :
         {"/assets/index-mistyped.js", "/assets", "/assets/", "/nowhere/x.css", "/index.htm",
          "/INDEX.HTML", "/../index.html", "/assets/../index.html?x=1", "login"}) {
        const PackagedAsset* asset = find_packaged_asset(request);
        ASSERT_NE(asset, nullptr) << request;
        EXPECT_EQ(asset->path, "/index.html") << request;
        EXPECT_EQ(asset->content_type, "text/html") << request;
        EXPECT_EQ(served_bytes(request), page) << request;
    }
}

TEST(PackagedAssetLookup, StylesheetIsServedDecompressedAsCss) {
    const auto files = dist_files();
    std::vector<std::string> stylesheets;
    for (const auto& [key, bytes] : files) {
        if (extension_of(key) == ".css") {
            stylesheets.push_back(key);
        }
    }
    ASSERT_FALSE(stylesheets.empty());
    for (const std::string& key : stylesheets) {
        const PackagedAsset* asset = find_packaged_asset(key);
        ASSERT_NE(asset, nullptr) << key;
        EXPECT_EQ(asset->content_type, "text/css") << key;
        const std::string served = served_bytes(key);
        // The sizes are compared first, so a mismatch reports a short difference before the full
        // comparison.
        EXPECT_EQ(served.size(), files.at(key).size()) << key;
        EXPECT_TRUE(served == files.at(key)) << key;
    }
}

// The page and the stylesheets name the hashed files exactly; a name that is not in the table
// would silently get the page's markup instead of a script, a stylesheet or a font.
TEST(PackagedAssetLookup, EveryAssetReferenceOfThePageResolvesToItsFile) {
    // Matches names such as /assets/index-abc.js. The greedy run of letters, digits, "_", "." and
    // "-" backs off to the last dot, so the match ends at the file's extension.
    const std::regex reference(R"(/assets/[A-Za-z0-9_.-]+\.[A-Za-z0-9]+)");
    std::size_t references = 0;
    for (const PackagedAsset& asset : packaged_assets()) {
        const std::string extension = extension_of(asset.path);
        // Only text assets can name other files; fonts and images are skipped.
        if (extension != ".html" && extension != ".css" && extension != ".js") {
            continue;
        }
        const std::string text = served_bytes(asset.path);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), reference);
             it != std::sregex_iterator(); ++it) {
            const std::string name = it->str();
            const PackagedAsset* target = find_packaged_asset(name);
            ASSERT_NE(target, nullptr) << name;
            // The path must equal the name, which shows it was found itself and not through the
            // fallback to the page.
            EXPECT_EQ(target->path, name) << "named in " << asset.path;
            ++references;
        }
    }
    // At least the page's script and stylesheet.
    EXPECT_GE(references, 2U);
}

TEST(PackagedAssetDecompression, RefusesDamagedOrMissizedData) {
    const PackagedAsset* page = find_packaged_asset("/index.html");
    ASSERT_NE(page, nullptr);
    // Six bytes that are not the page's compressed data.
    const std::array<unsigned char, 6> garbage{0xff, 0x00, 0x13, 0x37, 0xde, 0xad};
    // Five damaged copies of the page entry: a plain size one too large, one too small, a plain
    // size of zero, the compressed stream cut in half, and unrelated bytes. Each one must fail.
    const std::array<PackagedAsset, 5> damaged{{
        {page->path, page->content_type, page->brotli, page->plain_size + 1},
        {page->path, page->content_type, page->brotli, page->plain_size - 1},
        {page->path, page->content_type, page->brotli, 0},
        {page->path, page->content_type, page->brotli.first(page->brotli.size() / 2),
         page->plain_size},
        {page->path, page->content_type, garbage, page->plain_size},
    }};
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        auto plain = decompress_asset(damaged[i]);
        ASSERT_FALSE(plain) << "case " << i;
        // Each refusal must name the asset's path in its error string.
        EXPECT_NE(plain.error().find("/index.html"), std::string::npos) << plain.error();
    }
}

} // namespace
} // namespace qv::shell
