#include "shell/asset_table.hpp"

#include <algorithm>
#include <array>
#include <brotli/decode.h>

namespace qv::shell {

namespace {

const PackagedAsset* find_exact(std::string_view key) {
    const std::span<const PackagedAsset> assets = packaged_assets();
    const auto found = std::ranges::lower_bound(assets, key, {}, &PackagedAsset::path);
    return found != assets.end() && found->path == key ? &*found : nullptr;
}

} // namespace

const PackagedAsset* find_packaged_asset(std::string_view request_path) {
    while (request_path.starts_with('/')) {
        request_path.remove_prefix(1);
    }
    const std::string path(request_path.empty() ? std::string_view("index.html") : request_path);
    const std::array candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                std::string("/index.html")};
    for (const std::string& candidate : candidates) {
        if (const PackagedAsset* asset = find_exact(candidate)) {
            return asset;
        }
    }
    return nullptr;
}

qv::Expected<std::string, std::string> decompress_asset(const PackagedAsset& asset) {
    std::string plain(asset.plain_size, '\0');
    std::size_t size = plain.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                reinterpret_cast<std::uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) {
        return tl::unexpected("décompression de " + std::string(asset.path) + " impossible");
    }
    return plain;
}

} // namespace qv::shell
