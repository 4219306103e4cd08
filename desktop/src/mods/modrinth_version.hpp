#pragma once

#include "core/expected.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// One downloadable file of a Modrinth release.
struct VersionFile {
    std::string url;
    std::string filename;
    bool primary = false;
    std::map<std::string, std::string> hashes; // algorithm ("sha512", "sha1") to hexadecimal
};

// One release of a Modrinth project, as the API describes it.
struct Version {
    std::string id;
    std::string project_id;
    std::string version_number;
    std::string version_type;
    std::vector<std::string> game_versions;
    std::string date_published; // an RFC 3339 instant; releases are ordered by its text
    std::vector<VersionFile> files;
};

// The API's answer to a question about files: their releases, keyed by the digest the question
// gave for each file. A file the API does not know has no entry.
using VersionsByDigest = std::map<std::string, Version>;

// Strict reading of a reply: one bad release makes the whole reply unreadable. The error text
// names the fault.
qv::Expected<VersionsByDigest, std::string> read_versions_by_digest(std::string_view text);

// The candidate when it is another release published strictly later than `current`; the dates
// are compared as byte strings.
std::optional<Version> newer_version(const Version& current,
                                     const std::optional<Version>& candidate);

} // namespace qv::game
