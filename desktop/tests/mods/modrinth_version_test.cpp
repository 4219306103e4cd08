/*
 * Tests how a by-digest Modrinth reply is read into Version records, and how newer_version chooses
 * between two releases. Each reply is built from one full release, changed by the with and without
 * helpers and dumped to compact text, then given to read_versions_by_digest. The tests check the
 * members it reads, the defaults it uses for absent optional members, and the exact error text
 * when any release in the reply is malformed. A table then compares a fixed current release with
 * candidates that differ only in id and date.
 */
#include "core/json.hpp"
#include "mods/modrinth_version.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

// A release as the API sends it, with members the launcher does not read.
json full_release() {
    // The second file has only url and filename, so it shows the defaults for a missing primary
    // flag and missing hashes.
    return json::parse(R"({
        "id": "IIJJKKLL", "project_id": "AABBCCDD", "author_id": "EEFFGGHH",
        "featured": false, "name": "Carte 1.2.0", "version_number": "1.2.0",
        "changelog": null, "dependencies": [{"project_id": "P7dR8mSH", "dependency_type": "required"}],
        "game_versions": ["1.21", "1.21.1"], "version_type": "beta", "loaders": ["fabric"],
        "status": "listed", "requested_status": null, "date_published": "2026-03-02T10:00:00.123456Z",
        "downloads": 1234,
        "files": [
            {"hashes": {"sha512": "ABC123", "sha1": "def456"}, "url": "https://cdn.modrinth.com/x.jar",
             "filename": "carte-1.2.0.jar", "primary": true, "size": 2048, "file_type": null},
            {"url": "https://cdn.modrinth.com/x-sources.jar", "filename": "carte-sources.jar"}
        ]
    })");
}

// The json is taken by value, so each call changes a copy and the full_release() it came from
// stays as it was.
json with(json value, const std::string& key, json member) {
    value[key] = std::move(member);
    return value;
}

// Returns a copy without key, so one test can strip several members by nesting calls.
json without(json value, const std::string& key) {
    value.erase(key);
    return value;
}

// Wraps one release under a single 40-character digest key, the shape read_versions_by_digest
// expects at the top level.
json reply_of(const json& release) {
    return {{"0123456789abcdef0123456789abcdef01234567", release}};
}

TEST(ModrinthVersion, ReadsReleasesKeyedByDigestIgnoringUnknownMembers) {
    // Two keys: "aaaa" holds the full release and "bbbb" the same release without its files and
    // game_versions.
    const auto read = read_versions_by_digest(
        dump_compact({{"aaaa", full_release()},
                      {"bbbb", without(without(full_release(), "files"), "game_versions")}}));

    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2U);
    const Version& full = read->at("aaaa");
    EXPECT_EQ(full.id, "IIJJKKLL");
    EXPECT_EQ(full.project_id, "AABBCCDD");
    EXPECT_EQ(full.version_number, "1.2.0");
    EXPECT_EQ(full.version_type, "beta");
    EXPECT_EQ(full.game_versions, (std::vector<std::string>{"1.21", "1.21.1"}));
    EXPECT_EQ(full.date_published, "2026-03-02T10:00:00.123456Z");
    ASSERT_EQ(full.files.size(), 2U);
    EXPECT_EQ(full.files[0].url, "https://cdn.modrinth.com/x.jar");
    EXPECT_EQ(full.files[0].filename, "carte-1.2.0.jar");
    EXPECT_TRUE(full.files[0].primary);
    // Hashes are compared as a std::map, so the order of the digests in the JSON does not matter.
    EXPECT_EQ(full.files[0].hashes,
              (std::map<std::string, std::string>{{"sha1", "def456"}, {"sha512", "ABC123"}}));
    // Without "primary" and "hashes": not primary, no digests.
    EXPECT_FALSE(full.files[1].primary);
    EXPECT_TRUE(full.files[1].hashes.empty());
    // Without "files" and "game_versions": none of either.
    EXPECT_TRUE(read->at("bbbb").files.empty());
    EXPECT_TRUE(read->at("bbbb").game_versions.empty());

    // An empty object is a valid reply: it reads as an empty map, not as an error.
    const auto empty = read_versions_by_digest("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
}

TEST(ModrinthVersion, OneBadReleaseMakesTheWholeReplyUnreadable) {
    json second_bad = reply_of(full_release());
    // The first release is well formed, but the second release, under "ffff", has no id, and that
    // alone must fail the read.
    second_bad["ffff"] = without(full_release(), "id");
    json bad_file = full_release();
    // Only the second file loses its url, so the error must come from a nested file entry.
    bad_file["files"][1] = without(bad_file["files"][1], "url");

    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    // Each expected error is compared as exact text, so a change in wording breaks these cases.
    const std::vector<Case> cases = {
        {"no date_published", dump_compact(reply_of(without(full_release(), "date_published"))),
         "missing field `date_published`"},
        {"another release lacks its id", dump_compact(second_bad), "missing field `id`"},
        {"a file without url", dump_compact(reply_of(bad_file)), "missing field `url`"},
        {"primary as a text",
         dump_compact(reply_of(
             with(full_release(), "files",
                  json::array({{{"url", "u"}, {"filename", "f.jar"}, {"primary", "yes"}}})))),
         R"(invalid type: string "yes", expected a boolean)"},
        {"a digest as a number",
         dump_compact(reply_of(with(
             full_release(), "files",
             json::array({{{"url", "u"}, {"filename", "f.jar"}, {"hashes", {{"sha512", 5}}}}})))),
         "invalid type: integer `5`, expected a string"},
        {"files null", dump_compact(reply_of(with(full_release(), "files", nullptr))),
         "invalid type: null, expected a sequence"},
        {"version_number as a number",
         dump_compact(reply_of(with(full_release(), "version_number", 12))),
         "invalid type: integer `12`, expected a string"},
        {"a release as a list", dump_compact(reply_of(json::array())),
         "invalid type: sequence, expected struct Version"},
        {"a list of releases", dump_compact(json::array({full_release()})),
         "invalid type: sequence, expected a map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = read_versions_by_digest(c.text);
        // ASSERT_FALSE ends the loop at the first case that reads without an error, and
        // SCOPED_TRACE names that case.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

// Sets only the id and the date, the two members the cases below vary; everything else is default.
Version release(std::string id, std::string date) {
    Version version;
    version.id = std::move(id);
    version.date_published = std::move(date);
    return version;
}

TEST(ModrinthVersion, NewerVersionTakesOnlyAnotherReleasePublishedStrictlyLater) {
    const Version current = release("AAAA", "2026-03-02T10:00:00Z");
    struct Case {
        const char* what;
        std::optional<Version> candidate;
        bool newer;
    };
    // A candidate is taken only if its id differs from "AAAA" and its date is greater byte by
    // byte. For example, "2026-03-02T10:00:01Z" beats "...10:00:00Z", but an equal date or a
    // greater date with the same id does not.
    const std::vector<Case> cases = {
        {"no candidate", std::nullopt, false},
        {"later date, other id", release("BBBB", "2026-03-02T10:00:01Z"), true},
        {"same id, later date", release("AAAA", "2027-01-01T00:00:00Z"), false},
        {"same date, other id", release("BBBB", "2026-03-02T10:00:00Z"), false},
        {"earlier date", release("BBBB", "2026-03-01T23:59:59Z"), false},
        // Compared as bytes: the longer text with the same start sorts after.
        {"the date with more digits", release("BBBB", "2026-03-02T10:00:00Z0"), true},
        {"a prefix of the date", release("BBBB", "2026-03-02T10:00:00"), false},
        // Not read as instants: a lower-case "t" sorts after any digit or "T".
        {"lower-case separator", release("BBBB", "2026-03-02t09:00:00Z"), true},
        // Bytes above 127 sort after ASCII.
        {"a non-ASCII byte", release("BBBB", "2026-03-02T10:00:00\xC3\xA9"), true},
        {"ids differing in case", release("aaaa", "2026-03-03T00:00:00Z"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // When a candidate is newer, the returned value must carry that candidate's own id and
        // date.
        const std::optional<Version> newer = newer_version(current, c.candidate);
        ASSERT_EQ(newer.has_value(), c.newer);
        if (c.newer) {
            EXPECT_EQ(newer->id, c.candidate->id);
            EXPECT_EQ(newer->date_published, c.candidate->date_published);
        }
    }
}

} // namespace
} // namespace qv::game
