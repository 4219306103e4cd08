#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {

// How a downloaded or installed file is verified.
struct ExpectedHash {
    enum class Kind : std::uint8_t { none, sha1, sha256 };
    Kind kind = Kind::none;
    std::string hex; // the expected digest, any letter case; empty for none

    static ExpectedHash from_sha1(const std::optional<std::string>& sha1);
    static ExpectedHash sha256(std::string hex);

    bool operator==(const ExpectedHash&) const = default;
};

// One file the game needs on disk.
struct DownloadJob {
    ExpectedHash expected_hash;
    std::string url;
    std::filesystem::path destination;
    std::optional<std::string> bearer_token; // sent as "Authorization: Bearer <token>"
    std::uint64_t size = 0;                  // 0: unknown
    bool executable = false;                 // a Java runtime file marked executable
    // The most body bytes a download takes: the size, or when it is unknown a cap that fits the
    // kind of file. A longer reply fails the attempt as soon as it goes past.
    std::uint64_t max_bytes = 0;

    bool operator==(const DownloadJob&) const = default;
};

struct DownloadGroup {
    std::string label;
    std::vector<DownloadJob> jobs;

    bool operator==(const DownloadGroup&) const = default;
};

} // namespace qv::game
