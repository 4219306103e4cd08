/*
 * Tests the readers for five kinds of publisher metadata: a version manifest, a version JSON, an
 * asset index, a Java runtime index and a runtime manifest. Each test feeds JSON text to a reader
 * and checks either the typed values it returns or its exact error string. sample() holds one
 * well-formed document of each kind. Tests copy a sample and remove or null one key through a JSON
 * pointer, or write raw text with repeated keys. read_error() sends text to the reader for a Doc
 * and returns "" on success, so one string compare covers both outcomes. An error string carries a
 * path such as "libraries[0].rules[0].os", a colon and the message, so each case pins both where
 * reading stopped and why.
 */
#include "core/json.hpp"
#include "install/publisher_metadata.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::game {
namespace {

// The message given when an argument entry fits neither a plain string nor a conditional object.
// Tests put a path such as "arguments.jvm[0]: " in front of it, because such entries fail as a
// whole rather than at the inner key.
constexpr std::string_view no_variant = "data did not match any variant of untagged enum Argument";

// Chooses which sample and which reader a case uses. Both sample() and read_error() switch on it,
// so a new value needs a branch in each.
enum class Doc { manifest, version, asset_index, runtime_index, runtime_manifest };

// Returns a reference to a function-local static, which is parsed once on the first call and
// shared after that. Callers that change a document first copy it into their own json value, as
// the key-rule test does, so later cases still see the untouched sample.
const json& sample(Doc doc) {
    // Two versions are listed; the tests check the one at index 1, and the pointer
    // "/versions/1/url" removes or nulls its url.
    static const json manifest = json::parse(R"({
        "latest": {"release": "1.21.1"},
        "versions": [
            {"id": "1.21.1", "type": "release", "url": "https://meta.test/v/1.21.1.json"},
            {"id": "1.20.4", "type": "release", "url": "https://meta.test/v/1.20.4.json"}
        ]})");
    // Holds every key that the key-rule table below removes or nulls: a plain and a conditional
    // argument, an os rule with versionRange, a library with both a top-level url, sha1 and size
    // and a downloads.artifact, and the assetIndex, client download, javaVersion and logging
    // objects. It also holds keys that no assertion checks, such as releaseTime, the server
    // download and classifiers.
    static const json version = json::parse(R"({
        "id": "1.21.1",
        "type": "release",
        "mainClass": "net.minecraft.client.main.Main",
        "arguments": {
            "game": ["--username",
                     {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
                      "value": ["--width", "${resolution_width}"]}],
            "jvm": [{"rules": [{"action": "allow",
                                "os": {"name": "windows", "arch": "x86",
                                       "versionRange": {"min": "10", "max": "11"}}}],
                     "value": "-Xss1M"}],
            "default-user-jvm": ["-Xmx2G"]
        },
        "libraries": [
            {"name": "com.example:lib:1.0", "url": "https://maven.test/", "sha1": "aa",
             "size": 10, "rules": [{"action": "allow", "os": {"name": "linux"}}],
             "downloads": {"artifact": {"path": "com/example/lib/1.0/lib-1.0.jar",
                                        "url": "https://libraries.test/lib.jar", "sha1": "bb",
                                        "size": 20},
                           "classifiers": {"natives-linux": {}}}}
        ],
        "assetIndex": {"id": "17", "url": "https://meta.test/17.json", "totalSize": 5},
        "downloads": {"client": {"url": "https://meta.test/client.jar", "sha1": "dd",
                                 "size": 30},
                      "server": {"url": "https://meta.test/server.jar"}},
        "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21},
        "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
                               "file": {"id": "client-1.21.2.xml",
                                        "url": "https://meta.test/log.xml", "sha1": "ee",
                                        "size": 40},
                               "type": "log4j2-xml"}},
        "releaseTime": "2024-08-08T08:24:38+00:00"
        })");
    // The single object is keyed by a name that contains '/'. A JSON pointer must write that '/'
    // as "~1", as the key-rule table does.
    static const json asset_index = json::parse(R"({
        "objects": {"icons/icon_16x16.png": {"hash": "bdf48ef6b5d0d23bbb02e17d04865216179f510a",
                                             "size": 3665}},
        "map_to_resources": false})");
    // The empty "gamecore" map shows that a platform with no components reads as an empty map. The
    // "linux" entry holds the manifest FileRef that the tests check.
    static const json runtime_index = json::parse(R"({
        "gamecore": {},
        "linux": {"java-runtime-delta": [
            {"availability": {"group": 1, "progress": 100},
             "manifest": {"sha1": "ff", "size": 5, "url": "https://meta.test/delta.json"},
             "version": {"name": "21.0.3"}}]}})");
    // One entry of each type: a directory, an executable file with lzma and raw downloads, and a
    // link with a target. The tests can then check which fields each type fills.
    static const json runtime_manifest = json::parse(R"({
        "files": {
            "bin": {"type": "directory"},
            "bin/java": {"type": "file", "executable": true,
                         "downloads": {"lzma": {"url": "https://meta.test/java.lzma"},
                                       "raw": {"sha1": "11", "size": 9,
                                               "url": "https://meta.test/java"}}},
            "lib/libjli.so": {"type": "link", "target": "../lib/server/libjli.so"}
        }})");
    switch (doc) {
    case Doc::manifest:
        return manifest;
    case Doc::version:
        return version;
    case Doc::asset_index:
        return asset_index;
    case Doc::runtime_index:
        return runtime_index;
    case Doc::runtime_manifest:
        // The last enumerator breaks out to the single return after the switch, so the function
        // returns on every path the compiler can see.
        break;
    }
    return runtime_manifest;
}

// Reduces a reader's Expected result to its error text, or "" when it succeeded.
template <class T> std::string error_of(const qv::Expected<T, std::string>& read) {
    return read ? std::string() : read.error();
}

// The reader's error for `text` read as `doc`, "" when it reads.
std::string read_error(Doc doc, std::string_view text) {
    switch (doc) {
    case Doc::manifest:
        return error_of(read_version_manifest(text));
    case Doc::version:
        return error_of(read_version_json(text));
    case Doc::asset_index:
        return error_of(read_asset_index(text));
    case Doc::runtime_index:
        return error_of(read_java_runtime_index(text));
    case Doc::runtime_manifest:
        // As in sample(), the last enumerator leaves the switch and shares the tail call, so the
        // function always returns.
        break;
    }
    return error_of(read_runtime_manifest(text));
}

// Sends the document through text, dump() and then read_version_json, so the real parsing path
// runs. On failure it records a non-fatal expectation showing the error and returns a default
// VersionJson. The calling test then goes on to report its other mismatches instead of stopping at
// the first one.
VersionJson version_from(const json& document) {
    auto version = read_version_json(document.dump());
    EXPECT_TRUE(version.has_value()) << version.error();
    return version.value_or(VersionJson{});
}

// First checks that each sample reads with no error; the streamed number identifies the Doc that
// failed. It then walks the typed result of each sample to pin how keys map to fields: "mainClass"
// to main_class, "default-user-jvm" to default_user_jvm, "assetIndex" to asset_index and
// "downloads.client" to client_download.
TEST(PublisherMetadataTest, TheSamplesReadWhole) {
    for (const Doc doc : {Doc::manifest, Doc::version, Doc::asset_index, Doc::runtime_index,
                          Doc::runtime_manifest}) {
        EXPECT_EQ(read_error(doc, sample(doc).dump()), "") << static_cast<int>(doc);
    }

    const auto manifest = read_version_manifest(sample(Doc::manifest).dump());
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(manifest->versions.size(), 2U);
    EXPECT_EQ(manifest->versions[1].id, "1.20.4");
    EXPECT_EQ(manifest->versions[1].url, "https://meta.test/v/1.20.4.json");

    const VersionJson version = version_from(sample(Doc::version));
    EXPECT_EQ(version.id, "1.21.1");
    EXPECT_EQ(version.type, "release");
    EXPECT_EQ(version.main_class, "net.minecraft.client.main.Main");
    ASSERT_EQ(version.arguments.game.size(), 2U);
    // An argument is a variant. A bare JSON string stays a std::string, and an object with rules
    // and value becomes a ConditionalArgument. std::get throws if the other alternative was read,
    // which fails the test.
    EXPECT_EQ(std::get<std::string>(version.arguments.game[0]), "--username");
    const auto& width = std::get<ConditionalArgument>(version.arguments.game[1]);
    // A value given as an array keeps its order in values. The single string "-Xss1M" below also
    // becomes a one-element vector, so both shapes end up as a list.
    EXPECT_EQ(width.values, (std::vector<std::string>{"--width", "${resolution_width}"}));
    ASSERT_EQ(width.rules.size(), 1U);
    EXPECT_EQ(width.rules[0].features,
              (std::map<std::string, bool>{{"has_custom_resolution", true}}));
    // at(0) throws on an empty list instead of indexing past its end; no size assertion guards jvm
    // or default_user_jvm.
    const auto& xss = std::get<ConditionalArgument>(version.arguments.jvm.at(0));
    EXPECT_EQ(xss.values, std::vector<std::string>{"-Xss1M"});
    // A rule's os is optional, and value() throws if the rule was read without one.
    const OsRule& os = xss.rules.at(0).os.value();
    EXPECT_EQ(os.name, "windows");
    EXPECT_EQ(os.arch, "x86");
    EXPECT_EQ(os.version_range->min, "10");
    EXPECT_EQ(os.version_range->max, "11");
    EXPECT_EQ(std::get<std::string>(version.arguments.default_user_jvm.at(0)), "-Xmx2G");

    ASSERT_EQ(version.libraries.size(), 1U);
    const Library& library = version.libraries[0];
    EXPECT_EQ(library.name, "com.example:lib:1.0");
    EXPECT_EQ(library.url, "https://maven.test/");
    EXPECT_EQ(library.sha1, "aa");
    EXPECT_EQ(library.size, 10U);
    // A library's rules is optional, so an absent list differs from an empty one. The arrow
    // assumes it was read, which the sample's one linux rule ensures.
    EXPECT_EQ(library.rules->at(0).os->name, "linux");
    // artifact is filled from downloads.artifact. No assertion here checks the sample's
    // classifiers entry.
    ASSERT_TRUE(library.artifact.has_value());
    EXPECT_EQ(library.artifact->path, "com/example/lib/1.0/lib-1.0.jar");
    EXPECT_EQ(library.artifact->url, "https://libraries.test/lib.jar");
    EXPECT_EQ(library.artifact->sha1, "bb");
    EXPECT_EQ(library.artifact->size, 20U);

    EXPECT_EQ(version.asset_index->id, "17");
    EXPECT_EQ(version.asset_index->url, "https://meta.test/17.json");
    EXPECT_EQ(version.client_download->url, "https://meta.test/client.jar");
    EXPECT_EQ(version.client_download->sha1, "dd");
    EXPECT_EQ(version.client_download->size, 30U);
    // Only javaVersion.component is checked; majorVersion is in the sample but no field for it is
    // compared.
    EXPECT_EQ(version.java_component, "java-runtime-delta");
    ASSERT_TRUE(version.logging.has_value());
    EXPECT_EQ(version.logging->argument, "-Dlog4j.configurationFile=${path}");
    // The logging object is read from its "client" entry. That entry's file holds an id beside a
    // nested file reference with url, sha1 and size, hence file.file.
    EXPECT_EQ(version.logging->file.id, "client-1.21.2.xml");
    EXPECT_EQ(version.logging->file.file.url, "https://meta.test/log.xml");
    EXPECT_EQ(version.logging->file.file.sha1, "ee");
    EXPECT_EQ(version.logging->file.file.size, 40U);

    const auto assets = read_asset_index(sample(Doc::asset_index).dump());
    ASSERT_TRUE(assets.has_value());
    const AssetObject& icon = assets->objects.at("icons/icon_16x16.png");
    EXPECT_EQ(icon.hash, "bdf48ef6b5d0d23bbb02e17d04865216179f510a");
    EXPECT_EQ(icon.size, 3665U);

    const auto runtimes = read_java_runtime_index(sample(Doc::runtime_index).dump());
    ASSERT_TRUE(runtimes.has_value());
    // A platform whose object is empty is still present in the result, as an empty map of
    // components.
    EXPECT_TRUE(runtimes->at("gamecore").empty());
    // The index reads as platform name, then component name, then a list of entries, each with a
    // manifest FileRef. The availability and version objects in the sample entry are not checked
    // here.
    const FileRef& delta = runtimes->at("linux").at("java-runtime-delta").at(0).manifest;
    EXPECT_EQ(delta.url, "https://meta.test/delta.json");
    EXPECT_EQ(delta.sha1, "ff");
    EXPECT_EQ(delta.size, 5U);

    const auto runtime = read_runtime_manifest(sample(Doc::runtime_manifest).dump());
    ASSERT_TRUE(runtime.has_value());
    // All three entries are read, whatever their type: directory, file or link.
    ASSERT_EQ(runtime->files.size(), 3U);
    const RuntimeFile& java = runtime->files.at("bin/java");
    EXPECT_EQ(java.type, "file");
    EXPECT_TRUE(java.executable);
    EXPECT_EQ(java.raw->url, "https://meta.test/java");
    EXPECT_EQ(java.raw->sha1, "11");
    EXPECT_EQ(java.raw->size, 9U);
    EXPECT_EQ(runtime->files.at("bin").type, "directory");
    // A directory sets no "executable" and no downloads, so executable defaults to false and raw
    // is empty.
    EXPECT_FALSE(runtime->files.at("bin").executable);
    EXPECT_FALSE(runtime->files.at("bin").raw.has_value());
    // A link keeps its target text as written; the relative path is not resolved.
    EXPECT_EQ(runtime->files.at("lib/libjli.so").target, "../lib/server/libjli.so");
}

// An empty object reads without error, so no top-level key of a version is required. Strings
// default to "", lists to empty, and the sub-objects to empty optionals.
TEST(PublisherMetadataTest, AnEmptyVersionObjectReadsIntoEmptyValues) {
    const VersionJson version = version_from(json::object());
    EXPECT_EQ(version.id, "");
    EXPECT_EQ(version.type, "");
    EXPECT_EQ(version.main_class, "");
    EXPECT_TRUE(version.arguments.game.empty());
    EXPECT_TRUE(version.arguments.jvm.empty());
    EXPECT_TRUE(version.arguments.default_user_jvm.empty());
    EXPECT_TRUE(version.libraries.empty());
    EXPECT_FALSE(version.asset_index.has_value());
    EXPECT_FALSE(version.client_download.has_value());
    EXPECT_FALSE(version.java_component.has_value());
    EXPECT_FALSE(version.logging.has_value());
}

// A profile with keys this reader has no field for, such as inheritsFrom and releaseTime, still
// reads. So does a library whose hashes appear only as md5 and sha256. The library's sha1, size,
// rules and artifact stay empty because none of their keys is present.
TEST(PublisherMetadataTest, AFabricProfileReadsWithItsOwnKeysAndSkipsTheOthers) {
    const VersionJson profile = version_from(json::parse(R"({
        "id": "fabric-loader-0.16.10-1.21.1", "inheritsFrom": "1.21.1",
        "releaseTime": "2025-01-05", "type": "release",
        "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
        "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]},
        "libraries": [{"name": "net.fabricmc:fabric-loader:0.16.10",
                       "url": "https://maven.fabricmc.test/", "md5": "x", "sha256": "y"}],
        "MainClass": "ignored"})"));
    EXPECT_EQ(profile.id, "fabric-loader-0.16.10-1.21.1");
    EXPECT_EQ(profile.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    // The jvm list holds one plain string. default_user_jvm stays empty because arguments has no
    // such key.
    EXPECT_EQ(profile.arguments.jvm.size(), 1U);
    EXPECT_TRUE(profile.arguments.default_user_jvm.empty());
    ASSERT_EQ(profile.libraries.size(), 1U);
    EXPECT_EQ(profile.libraries[0].url, "https://maven.fabricmc.test/");
    EXPECT_FALSE(profile.libraries[0].sha1.has_value());
    EXPECT_FALSE(profile.libraries[0].size.has_value());
    EXPECT_FALSE(profile.libraries[0].rules.has_value());
    EXPECT_FALSE(profile.libraries[0].artifact.has_value());

    // A key differing from "mainClass" in letter case only is just another key.
    EXPECT_EQ(version_from(json::parse(R"({"mainclass": "a.B"})")).main_class, "");
}

// Covers sub-objects that exist but lack the key a field is read from. A library whose downloads
// has only classifiers gets no artifact. A version with only a server download gets no
// client_download. An empty logging object, which has no "client", gets no logging.
TEST(PublisherMetadataTest, ObjectsWithoutTheirReadKeysHaveNothingToDownload) {
    const VersionJson version = version_from(json::parse(R"({
        "libraries": [{"name": "a:b:1", "downloads": {"classifiers": {"natives-linux": {}}}},
                      {"name": "a:c:1", "downloads": {"artifact": {"path": "p", "url": "u"}}}],
        "downloads": {"server": {"url": "https://meta.test/server.jar"}},
        "logging": {}})"));
    EXPECT_FALSE(version.libraries.at(0).artifact.has_value());
    EXPECT_FALSE(version.libraries.at(0).url.has_value());
    // An artifact with no size reads as 0, while its missing sha1 stays an empty optional rather
    // than "".
    EXPECT_EQ(version.libraries.at(1).artifact->size, 0U);
    EXPECT_FALSE(version.libraries.at(1).artifact->sha1.has_value());
    EXPECT_FALSE(version.client_download.has_value());
    EXPECT_FALSE(version.logging.has_value());

    // An empty client object still yields a client_download, with url "" and size 0. A missing url
    // is defaulted here, whereas a missing artifact.url is an error.
    const VersionJson no_url = version_from(json::parse(R"({"downloads": {"client": {}}})"));
    EXPECT_EQ(no_url.client_download->url, "");
    EXPECT_EQ(no_url.client_download->size, 0U);
    EXPECT_FALSE(no_url.client_download->sha1.has_value());
}

// Each key left out, then given as null: "" when the document still reads, else its error.
TEST(PublisherMetadataTest, EachKeyIsTakenAbsentAndNullByItsRule) {
    // pointer is a JSON pointer into the chosen sample. absent is the expected read_error after
    // the key is removed, and null is the expected read_error after it is set to null; "" means
    // the document still reads.
    struct Case {
        Doc doc;
        const char* pointer;
        std::string absent;
        std::string null;
    };
    // A fault anywhere inside a conditional argument reports only the entry's path and the variant
    // message. For example, removing game[1].value gives "arguments.game[1]: " followed by that
    // message, with no mention of the inner key.
    const std::string arg_game1 = "arguments.game[1]: " + std::string(no_variant);
    const std::string arg_jvm0 = "arguments.jvm[0]: " + std::string(no_variant);
    // These build the two error forms for a required key. A key that may be absent instead expects
    // "" when it is removed.
    const auto missing = [](const std::string& place) { return place + ": missing field"; };
    const auto null_for = [](const std::string& place, const std::string& expected) {
        return place + ": invalid type: null, expected " + expected;
    };
    // A map key appears in a path inside brackets and quotes, while a record field follows a dot.
    // The root of a runtime index is a map, so its paths start with a bracket.
    const std::string icon = R"(objects["icons/icon_16x16.png"])";
    const std::string entry = R"(["linux"]["java-runtime-delta"][0].manifest)";
    const std::string java = R"(files["bin/java"])";
    // The table shows three rules. "/libraries/0/url" gives "" both ways, because the key is
    // optional and null counts as absent. "/downloads/client/url" gives "" when absent but an
    // error when null, because it is defaulted but takes no null. "/assetIndex/id" fails both ways
    // because it is required. Removing a conditional argument's value breaks its shape, while
    // removing its rules or an os sub-key does not.
    const std::vector<Case> cases = {
        {Doc::manifest, "/versions", missing("versions"), null_for("versions", "a sequence")},
        {Doc::manifest, "/versions/0/id", missing("versions[0].id"),
         null_for("versions[0].id", "a string")},
        {Doc::manifest, "/versions/1/url", missing("versions[1].url"),
         null_for("versions[1].url", "a string")},

        {Doc::version, "/id", "", null_for("id", "a string")},
        {Doc::version, "/type", "", null_for("type", "a string")},
        {Doc::version, "/mainClass", "", null_for("mainClass", "a string")},
        {Doc::version, "/arguments", "", null_for("arguments", "struct Arguments")},
        {Doc::version, "/arguments/game", "", null_for("arguments.game", "a sequence")},
        {Doc::version, "/arguments/jvm", "", null_for("arguments.jvm", "a sequence")},
        {Doc::version, "/arguments/default-user-jvm", "",
         null_for("arguments.default-user-jvm", "a sequence")},
        {Doc::version, "/arguments/game/1/rules", "", arg_game1},
        {Doc::version, "/arguments/game/1/value", arg_game1, arg_game1},
        {Doc::version, "/arguments/game/1/rules/0/features", "", ""},
        {Doc::version, "/arguments/jvm/0/rules/0/action", arg_jvm0, arg_jvm0},
        {Doc::version, "/arguments/jvm/0/rules/0/os", "", ""},
        {Doc::version, "/arguments/jvm/0/rules/0/os/name", "", ""},
        {Doc::version, "/arguments/jvm/0/rules/0/os/arch", "", ""},
        {Doc::version, "/arguments/jvm/0/rules/0/os/versionRange", "", ""},
        {Doc::version, "/arguments/jvm/0/rules/0/os/versionRange/min", "", ""},
        {Doc::version, "/arguments/jvm/0/rules/0/os/versionRange/max", "", ""},
        {Doc::version, "/libraries", "", null_for("libraries", "a sequence")},
        {Doc::version, "/libraries/0/name", missing("libraries[0].name"),
         null_for("libraries[0].name", "a string")},
        {Doc::version, "/libraries/0/url", "", ""},
        {Doc::version, "/libraries/0/sha1", "", ""},
        {Doc::version, "/libraries/0/size", "", ""},
        {Doc::version, "/libraries/0/rules", "", ""},
        {Doc::version, "/libraries/0/rules/0/action", missing("libraries[0].rules[0].action"),
         null_for("libraries[0].rules[0].action", "a string")},
        {Doc::version, "/libraries/0/rules/0/os", "", ""},
        {Doc::version, "/libraries/0/rules/0/os/name", "", ""},
        {Doc::version, "/libraries/0/downloads", "", ""},
        {Doc::version, "/libraries/0/downloads/artifact", "", ""},
        {Doc::version, "/libraries/0/downloads/artifact/path",
         missing("libraries[0].downloads.artifact.path"),
         null_for("libraries[0].downloads.artifact.path", "a string")},
        {Doc::version, "/libraries/0/downloads/artifact/url",
         missing("libraries[0].downloads.artifact.url"),
         null_for("libraries[0].downloads.artifact.url", "a string")},
        {Doc::version, "/libraries/0/downloads/artifact/sha1", "", ""},
        {Doc::version, "/libraries/0/downloads/artifact/size", "",
         null_for("libraries[0].downloads.artifact.size", "u64")},
        {Doc::version, "/assetIndex", "", ""},
        {Doc::version, "/assetIndex/id", missing("assetIndex.id"),
         null_for("assetIndex.id", "a string")},
        {Doc::version, "/assetIndex/url", missing("assetIndex.url"),
         null_for("assetIndex.url", "a string")},
        {Doc::version, "/downloads", "", null_for("downloads", "struct Downloads")},
        {Doc::version, "/downloads/client", "", ""},
        {Doc::version, "/downloads/client/url", "", null_for("downloads.client.url", "a string")},
        {Doc::version, "/downloads/client/sha1", "", ""},
        {Doc::version, "/downloads/client/size", "", null_for("downloads.client.size", "u64")},
        {Doc::version, "/javaVersion", "", ""},
        {Doc::version, "/javaVersion/component", missing("javaVersion.component"),
         null_for("javaVersion.component", "a string")},
        {Doc::version, "/logging", "", ""},
        {Doc::version, "/logging/client", "", ""},
        {Doc::version, "/logging/client/argument", missing("logging.client.argument"),
         null_for("logging.client.argument", "a string")},
        {Doc::version, "/logging/client/file", missing("logging.client.file"),
         null_for("logging.client.file", "struct LoggingFile")},
        {Doc::version, "/logging/client/file/id", missing("logging.client.file.id"),
         null_for("logging.client.file.id", "a string")},
        {Doc::version, "/logging/client/file/url", "",
         null_for("logging.client.file.url", "a string")},
        {Doc::version, "/logging/client/file/sha1", "", ""},
        {Doc::version, "/logging/client/file/size", "",
         null_for("logging.client.file.size", "u64")},

        {Doc::asset_index, "/objects", missing("objects"), null_for("objects", "a map")},
        {Doc::asset_index, "/objects/icons~1icon_16x16.png", "",
         null_for(icon, "struct AssetObject")},
        {Doc::asset_index, "/objects/icons~1icon_16x16.png/hash", missing(icon + ".hash"),
         null_for(icon + ".hash", "a string")},
        {Doc::asset_index, "/objects/icons~1icon_16x16.png/size", missing(icon + ".size"),
         null_for(icon + ".size", "u64")},

        {Doc::runtime_index, "/linux", "", null_for(R"(["linux"])", "a map")},
        {Doc::runtime_index, "/linux/java-runtime-delta", "",
         null_for(R"(["linux"]["java-runtime-delta"])", "a sequence")},
        {Doc::runtime_index, "/linux/java-runtime-delta/0/manifest", missing(entry),
         null_for(entry, "struct FileRef")},
        {Doc::runtime_index, "/linux/java-runtime-delta/0/manifest/url", "",
         null_for(entry + ".url", "a string")},
        {Doc::runtime_index, "/linux/java-runtime-delta/0/manifest/sha1", "", ""},

        {Doc::runtime_manifest, "/files", missing("files"), null_for("files", "a map")},
        {Doc::runtime_manifest, "/files/bin~1java/type", missing(java + ".type"),
         null_for(java + ".type", "a string")},
        {Doc::runtime_manifest, "/files/bin~1java/downloads", "", ""},
        {Doc::runtime_manifest, "/files/bin~1java/downloads/raw", "", ""},
        {Doc::runtime_manifest, "/files/bin~1java/downloads/raw/url", "",
         null_for(java + ".downloads.raw.url", "a string")},
        {Doc::runtime_manifest, "/files/bin~1java/executable", "",
         null_for(java + ".executable", "a boolean")},
        {Doc::runtime_manifest, "/files/lib~1libjli.so/target", "", ""},
    };
    // Each pointer in the table ends in an object key, because the erase step below removes the
    // last token by name.
    for (const Case& c : cases) {
        // The pointer's tokens hold the key names with "~1" already turned back into '/'. So
        // erasing back() at "/objects/icons~1icon_16x16.png" removes the key
        // "icons/icon_16x16.png".
        const json::json_pointer pointer(c.pointer);
        json absent = sample(c.doc);
        // A mistyped pointer would make erase a no-op and would make the null assignment add a new
        // key. Asserting that the key exists stops the test before such a case passes without
        // testing anything.
        ASSERT_TRUE(absent.contains(pointer)) << c.pointer;
        // For a one-token pointer such as "/versions" the parent is the root itself, so the key is
        // erased from the top-level object.
        absent[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_EQ(read_error(c.doc, absent.dump()), c.absent) << c.pointer << " absent";

        json null = sample(c.doc);
        // Setting through the pointer replaces the value in place and keeps every other key of the
        // sample.
        null[pointer] = nullptr;
        EXPECT_EQ(read_error(c.doc, null.dump()), c.null) << c.pointer << " null";
    }
}

// Where a key may be absent, null reads the same as absence. This holds for the top-level
// assetIndex, javaVersion and logging, a library's artifact and rules, and a runtime file's raw
// download. A runtime file with no "executable" key reads as not executable.
TEST(PublisherMetadataTest, NullForAMayBeAbsentKeyReadsAsAbsent) {
    json document = sample(Doc::version);
    document["assetIndex"] = nullptr;
    document["javaVersion"] = nullptr;
    document["logging"] = nullptr;
    document["libraries"][0]["downloads"]["artifact"] = nullptr;
    document["libraries"][0]["rules"] = nullptr;
    const VersionJson version = version_from(document);
    EXPECT_FALSE(version.asset_index.has_value());
    EXPECT_FALSE(version.java_component.has_value());
    EXPECT_FALSE(version.logging.has_value());
    EXPECT_FALSE(version.libraries.at(0).artifact.has_value());
    EXPECT_FALSE(version.libraries.at(0).rules.has_value());

    json runtime = sample(Doc::runtime_manifest);
    runtime["files"]["bin/java"].erase("executable");
    runtime["files"]["bin/java"]["downloads"]["raw"] = nullptr;
    const auto files = read_runtime_manifest(runtime.dump());
    ASSERT_TRUE(files.has_value()) << files.error();
    EXPECT_FALSE(files->files.at("bin/java").executable);
    EXPECT_FALSE(files->files.at("bin/java").raw.has_value());
}

// A record refuses a key it reads given twice; a map keeps a name's last value, and its earlier
// values must read as well. Keys no record reads may repeat.
TEST(PublisherMetadataTest, AKeyGivenTwiceIsBadInARecordOnly) {
    // error is compared whole against read_error for text read as doc.
    struct Case {
        Doc doc;
        const char* text;
        std::string error; // "" when the document reads
    };
    // A duplicate at the document's root has no path, so the message then starts directly with
    // "duplicate key".
    const auto twice = [](const std::string& place, const std::string& key) {
        return (place.empty() ? "" : place + ": ") + "duplicate key \"" + key + "\"";
    };
    // The table shows four rules. A key that a record reads, given twice, fails with the record's
    // path and the quoted key. A repeated key inside a conditional argument shows up only as the
    // variant error for that entry. Repeated names in a map keep the last value, but each earlier
    // value must also read, and its own error is reported, for example "linux": 5 before a valid
    // "linux". Keys that no record reads, such as "comment", "server" or "latest.release", may
    // repeat freely.
    const std::vector<Case> cases = {
        {Doc::manifest, R"({"versions": [], "versions": []})", twice("", "versions")},
        {Doc::manifest, R"({"versions": [{"id": "a", "url": "u", "id": "b"}]})",
         twice("versions[0]", "id")},
        {Doc::version, R"({"id": "a", "id": "a"})", twice("", "id")},
        {Doc::version, R"({"libraries": [{"name": "a:b:1", "size": 1, "size": 2}]})",
         twice("libraries[0]", "size")},
        {Doc::version,
         R"({"libraries": [{"name": "a:b:1", "downloads": {"artifact": {"path": "p", "url": "u",
             "path": "q"}}}]})",
         twice("libraries[0].downloads.artifact", "path")},
        {Doc::version,
         R"({"libraries": [{"name": "a:b:1", "rules": [{"action": "allow",
             "os": {"name": "linux", "name": "osx"}}]}]})",
         twice("libraries[0].rules[0].os", "name")},
        {Doc::version,
         R"({"logging": {"client": {"argument": "x", "file": {"id": "a", "id": "b"}}}})",
         twice("logging.client.file", "id")},
        // A conditional argument with a repeated key does not fit its shape.
        {Doc::version, R"({"arguments": {"jvm": [{"value": "a", "value": "b"}]}})",
         "arguments.jvm[0]: " + std::string(no_variant)},
        {Doc::asset_index, R"({"objects": {}, "objects": {}})", twice("", "objects")},
        {Doc::asset_index, R"({"objects": {"a": {"hash": "h", "size": 1, "hash": "h"}}})",
         twice(R"(objects["a"])", "hash")},
        {Doc::runtime_index, R"({"linux": {"jre": [{"manifest": {}, "manifest": {}}]}})",
         twice(R"(["linux"]["jre"][0])", "manifest")},
        {Doc::runtime_manifest, R"({"files": {"bin": {"type": "directory", "type": "file"}}})",
         twice(R"(files["bin"])", "type")},

        // The earlier values of a map name are read like the last one.
        {Doc::asset_index, R"({"objects": {"a": {"hash": "h"}, "a": {"hash": "h", "size": 1}}})",
         R"(objects["a"].size: missing field)"},
        {Doc::asset_index,
         R"({"objects": {"a": {"hash": "h", "size": 1, "size": 1}, "a": {"hash": "h",
             "size": 1}}})",
         twice(R"(objects["a"])", "size")},
        {Doc::runtime_index, R"({"linux": 5, "linux": {}})",
         R"(["linux"]: invalid type: integer `5`, expected a map)"},
        {Doc::runtime_index, R"({"linux": {"jre": {}, "jre": []}})",
         R"(["linux"]["jre"]: invalid type: map, expected a sequence)"},
        {Doc::version,
         R"({"libraries": [{"name": "a:b:1", "rules": [{"action": "allow",
             "features": {"x": 1, "x": true}}]}]})",
         R"(libraries[0].rules[0].features["x"]: invalid type: integer `1`, expected a boolean)"},

        {Doc::version, R"({"comment": 1, "comment": [2]})", ""},
        {Doc::version, R"({"downloads": {"server": {}, "server": {}}})", ""},
        {Doc::manifest, R"({"latest": {"release": "a", "release": "b"}, "versions": []})", ""},
        {Doc::runtime_manifest,
         R"({"files": {"bin": {"type": "directory", "note": 1, "note": 2}}})", ""},
        {Doc::runtime_index, R"({"linux": {"jre": [{"manifest": {},
             "version": {"name": "a", "name": "b"}}]}})",
         ""},
        {Doc::runtime_index, R"({"linux": {"jre": [], "jre": []}, "linux": {}})", ""},
    };
    // The whole string is compared, so both the path and the quoted key name must match exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(read_error(c.doc, c.text), c.error) << c.text;
    }
}

// For a name repeated in a map, the last value replaces the earlier ones whole, with no merging.
// The other names keep their values. Here "a" given three times ends as hash "h3" and size 3, and
// "b" is untouched, which leaves two entries.
TEST(PublisherMetadataTest, ANameGivenTwiceInAMapKeepsItsLastValue) {
    const auto assets = read_asset_index(R"({"objects": {
        "a": {"hash": "h1", "size": 1}, "b": {"hash": "hb", "size": 5},
        "a": {"hash": "h2", "size": 2}, "a": {"hash": "h3", "size": 3}}})");
    ASSERT_TRUE(assets.has_value()) << assets.error();
    ASSERT_EQ(assets->objects.size(), 2U);
    EXPECT_EQ(assets->objects.at("a").hash, "h3");
    EXPECT_EQ(assets->objects.at("a").size, 3U);
    EXPECT_EQ(assets->objects.at("b").hash, "hb");

    // The second "bin/java" replaces the directory entry whole, so type is "file", executable is
    // true and raw comes from the later value.
    const auto runtime = read_runtime_manifest(R"({"files": {
        "bin/java": {"type": "directory"},
        "bin/java": {"type": "file", "executable": true, "downloads": {"raw": {"url": "u"}}}}})");
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    ASSERT_EQ(runtime->files.size(), 1U);
    const RuntimeFile& java = runtime->files.at("bin/java");
    EXPECT_EQ(java.type, "file");
    EXPECT_TRUE(java.executable);
    EXPECT_EQ(java.raw->url, "u");

    // In a rule's features map, is_demo_user is given true and then false, so false is kept.
    // "other", which sits between the two, keeps its value.
    const auto version = read_version_json(R"({
        "arguments": {"game": [{"value": "--demo", "rules": [{"action": "allow",
            "features": {"is_demo_user": true, "other": true, "is_demo_user": false}}]}]}})");
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(std::get<ConditionalArgument>(version->arguments.game.at(0)).rules.at(0).features,
              (std::map<std::string, bool>{{"is_demo_user", false}, {"other", true}}));

    // The first "linux" value, with url "old", is dropped whole. Inside the second "linux" object,
    // "jre" appears twice, so the later list [last, second] wins and "first" disappears. "delta"
    // stays as an empty list.
    const auto runtimes = read_java_runtime_index(R"({
        "linux": {"jre": [{"manifest": {"url": "old"}}]},
        "gamecore": {},
        "linux": {"jre": [{"manifest": {"url": "first"}}], "delta": [],
                  "jre": [{"manifest": {"url": "last"}}, {"manifest": {"url": "second"}}]}})");
    ASSERT_TRUE(runtimes.has_value()) << runtimes.error();
    // Two platforms remain: "linux" once, and "gamecore".
    ASSERT_EQ(runtimes->size(), 2U);
    const auto& linux = runtimes->at("linux");
    ASSERT_EQ(linux.size(), 2U);
    EXPECT_TRUE(linux.at("delta").empty());
    ASSERT_EQ(linux.at("jre").size(), 2U);
    EXPECT_EQ(linux.at("jre")[0].manifest.url, "last");
    EXPECT_EQ(linux.at("jre")[1].manifest.url, "second");
}

// Each case is placed second, after the plain string "first", in each of the three argument lists.
// So a failure's path always ends in "[1]", and all three lists are shown to follow one rule.
TEST(PublisherMetadataTest, AnArgumentIsATextOrAConditionalObject) {
    struct Case {
        const char* argument;
        // Empty: refused with the variant error. Otherwise the texts it carries.
        std::optional<std::vector<std::string>> values;
        // Defaults to 0 so that cases without rules need not state it. It is compared only when
        // the entry was read as a conditional object.
        std::size_t rule_count = 0;
    };
    using Texts = std::vector<std::string>;
    // Any string, even "", reads as one text. An object needs a value that is a string or an array
    // of strings. If an object has rules, they must form an array of rules that each carry an
    // action, and feature values must be booleans. Other keys of an object are skipped. Numbers,
    // booleans, null, arrays and {} are refused. Unlike the optional fields elsewhere, "rules":
    // null is refused here too.
    const std::vector<Case> cases = {
        {R"("--demo")", Texts{"--demo"}},
        {R"("")", Texts{""}},
        {R"({"value": "--fullscreen"})", Texts{"--fullscreen"}},
        {R"({"rules": [{"action": "allow"}], "value": ["--width", "854"]})",
         Texts{"--width", "854"}, 1},
        {R"({"rules": [], "value": []})", Texts{}},
        {R"({"value": "a", "note": {"skipped": [1, 2]}})", Texts{"a"}},
        {"12", std::nullopt},
        {"1.5", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {R"(["--demo"])", std::nullopt},
        {"{}", std::nullopt},
        {R"({"rules": [{"action": "allow"}]})", std::nullopt},
        {R"({"value": 3})", std::nullopt},
        {R"({"value": null})", std::nullopt},
        {R"({"value": ["a", 1]})", std::nullopt},
        {R"({"value": {"text": "a"}})", std::nullopt},
        {R"({"value": "a", "rules": null})", std::nullopt},
        {R"({"value": "a", "rules": {}})", std::nullopt},
        {R"({"value": "a", "rules": [{"os": {"name": "linux"}}]})", std::nullopt},
        {R"({"value": "a", "rules": [{"action": "allow", "features": {"x": 1}}]})", std::nullopt},
        {R"({"value": "a", "rules": [{"action": "allow", "os": {"arch": 64}}]})", std::nullopt},
    };
    for (const char* list : {"game", "jvm", "default-user-jvm"}) {
        for (const Case& c : cases) {
            // For list jvm and the argument 12, this builds {"arguments": {"jvm": ["first", 12]}}.
            const std::string text =
                R"({"arguments": {")" + std::string(list) + R"(": ["first", )" + c.argument + "]}}";
            const auto version = read_version_json(text);
            if (!c.values) {
                ASSERT_FALSE(version.has_value()) << text;
                EXPECT_EQ(version.error(),
                          "arguments." + std::string(list) + "[1]: " + std::string(no_variant));
                continue;
            }
            ASSERT_TRUE(version.has_value()) << text << ": " << version.error();
            const Arguments& arguments = version->arguments;
            // Picks the vector that belongs to the list under test, matching on the list's name.
            const auto& read = std::string_view(list) == "game"  ? arguments.game
                               : std::string_view(list) == "jvm" ? arguments.jvm
                                                                 : arguments.default_user_jvm;
            ASSERT_EQ(read.size(), 2U);
            // A plain string is wrapped into a one-element list, so one Texts value in the table
            // covers both "--demo" and {"value": "--fullscreen"}.
            if (const auto* plain = std::get_if<std::string>(&read[1])) {
                EXPECT_EQ(Texts{*plain}, *c.values) << text;
            } else {
                const auto& conditional = std::get<ConditionalArgument>(read[1]);
                EXPECT_EQ(conditional.values, *c.values) << text;
                EXPECT_EQ(conditional.rules.size(), c.rule_count) << text;
            }
        }
    }
}

// The error quotes the feature's name in brackets within the path and shows the offending integer
// token.
TEST(PublisherMetadataTest, FeatureValuesAreBooleans) {
    const auto bad = read_version_json(
        R"({"libraries": [{"name": "a:b:1", "rules": [{"action": "allow",
            "features": {"is_demo_user": 1}}]}]})");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), R"(libraries[0].rules[0].features["is_demo_user"]: invalid type: )"
                           "integer `1`, expected a boolean");
}

// Sizes are unsigned 64-bit whole numbers. 18446744073709551615 reads, and one more fails.
// Negatives, fractions (even 1.0), exponent forms (even 1E0), quoted numbers and booleans all
// fail. Each number is tried as an asset size and, in one library, as both the library size and
// the artifact size.
TEST(PublisherMetadataTest, IntegersAreWholeAndUnsigned) {
    struct Case {
        const char* number;
        std::optional<std::uint64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"3665", 3665},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"1.0", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"1E0", std::nullopt},
        {R"("12")", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        // For the number 3665 this gives {"hash": "h", "size": 3665}, placed as the object named
        // "a".
        const std::string object = R"({"hash": "h", "size": )" + std::string(c.number) + "}";
        const auto assets = read_asset_index(R"({"objects": {"a": )" + object + "}}");
        const auto version = read_version_json(
            R"({"libraries": [{"name": "a:b:1", "size": )" + std::string(c.number) +
            R"(, "downloads": {"artifact": {"path": "p", "url": "u", "size": )" + c.number +
            "}}}]}");
        if (c.value) {
            ASSERT_TRUE(assets.has_value()) << c.number;
            EXPECT_EQ(assets->objects.at("a").size, *c.value);
            ASSERT_TRUE(version.has_value()) << c.number;
            EXPECT_EQ(version->libraries[0].size, *c.value);
            EXPECT_EQ(version->libraries[0].artifact->size, *c.value);
        } else {
            ASSERT_FALSE(assets.has_value()) << c.number;
            // Only the path and the word "invalid" are checked, so the rest of the wording may
            // differ from one bad number to another.
            EXPECT_TRUE(assets.error().starts_with(R"(objects["a"].size: invalid )"))
                << assets.error();
            ASSERT_FALSE(version.has_value()) << c.number;
            // The library's own size comes before its downloads in the text, so the reported path
            // is libraries[0].size and not the artifact's size.
            EXPECT_TRUE(version.error().starts_with("libraries[0].size: invalid "))
                << version.error();
        }
    }
}

// A document must be exactly one JSON value with only whitespace around it. Trailing text, a
// second value, a trailing comma, a comment, a leading byte-order mark, empty or blank input, an
// unclosed object, a missing colon, a number too large such as 1e400, invalid UTF-8 and a comma
// before ']' all fail.
TEST(PublisherMetadataTest, ADocumentIsOneValueWithWhiteSpaceAround) {
    struct Case {
        const char* text;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"{}", true},
        {" \n\t{}\r\n ", true},
        {"{} x", false},
        {"{}{}", false},
        {"{},", false},
        {"{} // note", false},
        {"", false},
        {"   ", false},
        {"\xEF\xBB\xBF{}", false},
        {"{", false},
        {R"({"id": "1.21.1"} "1.21.2")", false},
        {R"({"id" "1.21.1"})", false},
        {R"({"size": 1e400})", false},
        {"{\"id\": \"\xFF\"}", false},
        {R"({"libraries": [{},]})", false},
    };
    for (const Case& c : cases) {
        const auto version = read_version_json(c.text);
        EXPECT_EQ(version.has_value(), c.reads) << c.text;
        if (!c.reads) {
            // The general strict reader's wording, faults of syntax alike.
            EXPECT_EQ(error_of(version), parse_json_strict(c.text).error()) << c.text;
        }
    }
    // For the other four readers, " 0" after a sample makes a second value, which fails. An
    // indented dump followed by a newline still reads, so whitespace inside and after the value is
    // accepted.
    for (const Doc doc :
         {Doc::manifest, Doc::asset_index, Doc::runtime_index, Doc::runtime_manifest}) {
        EXPECT_NE(read_error(doc, sample(doc).dump() + " 0"), "");
        EXPECT_EQ(read_error(doc, sample(doc).dump(2) + "\n"), "");
    }
}

// A record or a map must be written as a JSON object; an array or a string in its place fails.
// Records name their struct in the error and maps say "a map". An error at the root has no path
// prefix. A runtime index entry {} fails because its manifest is required.
TEST(PublisherMetadataTest, ObjectsAreReadOnlyInTheirObjectForm) {
    struct Case {
        Doc doc;
        const char* text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {Doc::version, "[]", "invalid type: sequence, expected struct VersionJson"},
        {Doc::version, R"({"assetIndex": ["17", "https://meta.test/17.json"]})",
         "assetIndex: invalid type: sequence, expected struct AssetIndexRef"},
        {Doc::version, R"({"libraries": {"name": "a:b:1"}})",
         "libraries: invalid type: map, expected a sequence"},
        {Doc::manifest, R"("versions")",
         R"(invalid type: string "versions", expected struct )"
         "VersionManifest"},
        {Doc::asset_index, R"({"objects": []})", "objects: invalid type: sequence, expected a map"},
        {Doc::runtime_index, "[]", "invalid type: sequence, expected a map"},
        {Doc::runtime_index, R"({"linux": {"jre": [{}]}})",
         R"(["linux"]["jre"][0].manifest: missing field)"},
        {Doc::runtime_manifest, "{}", "files: missing field"},
        {Doc::asset_index, "{}", "objects: missing field"},
    };
    // Whole strings are compared, including the path before the colon and the quoted string or
    // type after "invalid type".
    for (const Case& c : cases) {
        EXPECT_EQ(read_error(c.doc, c.text), c.error) << c.text;
    }
}

} // namespace
} // namespace qv::game
