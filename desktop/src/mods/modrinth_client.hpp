#pragma once

#include "core/expected.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "mods/modrinth_version.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// Each question to Modrinth must be answered within this time, from connecting to the last byte.
inline constexpr std::chrono::seconds modrinth_request_limit{20};
// The most bytes of a reply read into memory. A reply describes each jar asked about in a few
// kilobytes, so this leaves room for thousands of jars.
inline constexpr std::size_t max_modrinth_reply_bytes = 16 * 1024 * 1024;

// The SHA-1 of a file's bytes in lower-case hexadecimal, read in 64 KiB pieces, or the text of
// the open or read error. Blocks on the disk.
qv::Expected<std::string, std::string> sha1_hex_of_file(const std::filesystem::path& path);

// A copy of `base` asking about Fabric releases only, with `extra`'s "game_versions" member when
// it has one.
json modrinth_update_query_body(const json& base, const json& extra);

// POSTs `body` to the Modrinth API's `path` ("/version_files"...) with `client` (the shared
// client), and reads the releases it answers. The error is a French text for the user's logs.
qv::Expected<VersionsByDigest, std::string> modrinth_post(const HttpClient& client,
                                                          std::string_view path, const json& body);

// For each submitted SHA-1 (a digest Modrinth does not know has no entry):
struct ModrinthLookup {
    VersionsByDigest current;    // the release the file belongs to
    VersionsByDigest compatible; // the project's newest Fabric release for the modpack's version
    VersionsByDigest latest_any; // the project's newest Fabric release for any game version
};

// Asks the three questions at once, all digests together, and waits for the three answers; the
// error is that of the first failed question in the order of ModrinthLookup's members.
qv::Expected<ModrinthLookup, std::string>
query_modrinth(const HttpClient& client, const std::vector<std::string>& sha1_digests,
               const std::string& minecraft_version);

} // namespace qv::game
