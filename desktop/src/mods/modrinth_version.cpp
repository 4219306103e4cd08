#include "mods/modrinth_version.hpp"

#include "core/record_reader.hpp"

namespace qv::game {

namespace {

constexpr auto version_file_shape = record_shape<VersionFile>(
    "struct VersionFile", required_member("url", &VersionFile::url, read_string),
    required_member("filename", &VersionFile::filename, read_string),
    defaulted_member("primary", &VersionFile::primary, read_bool),
    defaulted_member("hashes", &VersionFile::hashes, read_map<read_string>));

constexpr auto version_shape = record_shape<Version>(
    "struct Version", required_member("id", &Version::id, read_string),
    required_member("project_id", &Version::project_id, read_string),
    required_member("version_number", &Version::version_number, read_string),
    required_member("version_type", &Version::version_type, read_string),
    defaulted_member("game_versions", &Version::game_versions, read_list<read_string>),
    required_member("date_published", &Version::date_published, read_string),
    defaulted_member("files", &Version::files, read_list<read_shaped<version_file_shape>>));

} // namespace

qv::Expected<VersionsByDigest, std::string> read_versions_by_digest(std::string_view text) {
    return read_strict_text(text, read_map<read_shaped<version_shape>>);
}

std::optional<Version> newer_version(const Version& current,
                                     const std::optional<Version>& candidate) {
    // std::string compares bytes as unsigned chars, and a prefix sorts first.
    if (!candidate || candidate->id == current.id ||
        candidate->date_published <= current.date_published) {
        return std::nullopt;
    }
    return candidate;
}

} // namespace qv::game
