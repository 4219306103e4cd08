#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::game {

// The documents of the game publisher and of the Fabric loader service, read strictly: a key read
// here given twice, a wrong type or trailing text makes the whole document bad, and unknown keys
// are skipped. "May be absent" fields are optionals (absent or null); defaulted fields take their
// default when the key is left out and refuse null. Records are read only in their object form.
// A name given twice in a free-name map (asset objects, runtime files, features, the runtime
// index and its components) keeps its last value; each earlier value must still read. A key
// given twice that no record reads is skipped like any other such key.

struct VersionRange {
    std::optional<std::string> min;
    std::optional<std::string> max;
};

struct OsRule {
    std::optional<std::string> name;
    std::optional<std::string> arch;
    std::optional<VersionRange> version_range;
};

struct Rule {
    std::string action;
    std::optional<OsRule> os;
    std::optional<std::map<std::string, bool>> features;
};

// An argument that applies when its rules allow; its values in list order.
struct ConditionalArgument {
    std::vector<Rule> rules;
    std::vector<std::string> values;
};

// A plain text, always used, or a conditional one.
using Argument = std::variant<std::string, ConditionalArgument>;

struct Arguments {
    std::vector<Argument> game;
    std::vector<Argument> jvm;
    std::vector<Argument> default_user_jvm;
};

struct LibraryArtifact {
    std::string path;
    std::string url;
    std::optional<std::string> sha1;
    std::uint64_t size = 0;
};

struct Library {
    std::string name;
    std::optional<std::string> url;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
    std::optional<std::vector<Rule>> rules;
    std::optional<LibraryArtifact> artifact; // "downloads" "artifact"
};

struct AssetIndexRef {
    std::string id;
    std::string url;
};

struct FileRef {
    std::string url;
    std::optional<std::string> sha1;
    std::uint64_t size = 0;
};

struct LoggingFile {
    std::string id;
    FileRef file;
};

struct LoggingClient {
    std::string argument; // "${path}" stands for the configuration file
    LoggingFile file;
};

// The game version's JSON and the Fabric loader profile alike.
struct VersionJson {
    std::string id;
    std::string type;
    std::string main_class;
    Arguments arguments;
    std::vector<Library> libraries;
    std::optional<AssetIndexRef> asset_index;
    std::optional<FileRef> client_download;    // "downloads" "client"
    std::optional<std::string> java_component; // "javaVersion" "component"
    std::optional<LoggingClient> logging;      // "logging" "client"
};

struct VersionManifestEntry {
    std::string id;
    std::string url;
};

struct VersionManifest {
    std::vector<VersionManifestEntry> versions;
};

struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;
};

struct AssetIndex {
    std::map<std::string, AssetObject> objects;
};

struct RuntimeEntry {
    FileRef manifest;
};

// Platform name, then component name, then its entries.
using JavaRuntimeIndex = std::map<std::string, std::map<std::string, std::vector<RuntimeEntry>>>;

struct RuntimeFile {
    std::string type;           // "file", "directory", "link"...
    std::optional<FileRef> raw; // "downloads" "raw"
    bool executable = false;
    std::optional<std::string> target;
};

struct RuntimeManifest {
    std::map<std::string, RuntimeFile> files; // path relative to the runtime folder
};

// The error names the fault; an argument of neither shape gives
// "data did not match any variant of untagged enum Argument".
qv::Expected<VersionManifest, std::string> read_version_manifest(std::string_view text);
qv::Expected<VersionJson, std::string> read_version_json(std::string_view text);
qv::Expected<AssetIndex, std::string> read_asset_index(std::string_view text);
qv::Expected<JavaRuntimeIndex, std::string> read_java_runtime_index(std::string_view text);
qv::Expected<RuntimeManifest, std::string> read_runtime_manifest(std::string_view text);

} // namespace qv::game
