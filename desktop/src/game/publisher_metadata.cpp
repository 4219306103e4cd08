/*
 * Reads the JSON documents used for a game install into typed records: the version manifest,
 * version JSON, asset index, Java runtime index and runtime manifest. Each reader builds an
 * ObjectReader named after its struct, fills fields through smaller readers as required, optional
 * or defaulted keys, and returns finish with the record. list and map wrap an item reader for
 * arrays and objects. The public functions at the end pass the text and the top-level reader to
 * read_document. Several nested objects are read for a single member only and collapse into an
 * optional or a plain value.
 */
#include "game/publisher_metadata.hpp"

#include "game/document_reader.hpp"

namespace qv::game {

namespace {

using document::boolean;
using document::integer;
using document::list;
using document::map;
using document::ObjectReader;
using document::Read;
using document::ReadFault;
using document::text;

// The fixed text read_argument returns when an object does not fit the conditional shape, in place
// of the inner reader's fault.
constexpr std::string_view no_argument_variant =
    "data did not match any variant of untagged enum Argument";

Read<VersionRange> read_version_range(const json& value) {
    ObjectReader reader(value, "struct VersionRange");
    VersionRange range;
    // Either bound may be missing, so a range may hold one, both or neither.
    reader.optional("min", range.min, text);
    reader.optional("max", range.max, text);
    return reader.finish(std::move(range));
}

Read<OsRule> read_os_rule(const json& value) {
    ObjectReader reader(value, "struct OsRule");
    OsRule os;
    // Every part of an OS rule is optional, so an empty object reads as a rule with nothing set.
    reader.optional("name", os.name, text);
    reader.optional("arch", os.arch, text);
    reader.optional("versionRange", os.version_range, read_version_range);
    return reader.finish(std::move(os));
}

Read<Rule> read_rule(const json& value) {
    ObjectReader reader(value, "struct Rule");
    Rule rule;
    // action is the only required key; os stays unset when absent, and features maps each name to
    // a boolean.
    reader.required("action", rule.action, text);
    reader.optional("os", rule.os, read_os_rule);
    reader.optional("features", rule.features, map<bool, boolean>);
    return reader.finish(std::move(rule));
}

// Shared by libraries and conditional arguments, so both read rules the same way.
constexpr auto read_rules = list<Rule, read_rule>;

// One text, or a list of texts in order.
Read<std::vector<std::string>> read_one_or_many(const json& value) {
    // A plain string becomes a one-item list; anything else must be an array of strings, or list
    // returns its fault.
    if (value.is_string()) {
        return std::vector<std::string>{value.get<std::string>()};
    }
    return list<std::string, text>(value);
}

Read<ConditionalArgument> read_conditional(const json& value) {
    ObjectReader reader(value, "struct Conditional");
    ConditionalArgument conditional;
    // rules takes its default when absent, while value is required and may be a single text or a
    // list.
    reader.defaulted("rules", conditional.rules, read_rules);
    reader.required("value", conditional.values, read_one_or_many);
    return reader.finish(std::move(conditional));
}

// A text first, then the conditional shape; why the object did not fit is not told.
Read<Argument> read_argument(const json& value) {
    // Strings are checked first, so a string is never handed to read_conditional.
    if (value.is_string()) {
        return Argument(value.get<std::string>());
    }
    auto conditional = read_conditional(value);
    // The inner fault is discarded and replaced by one holding the fixed text, so the caller does
    // not learn which key was wrong.
    if (!conditional) {
        return tl::unexpected(ReadFault{"", std::string(no_argument_variant)});
    }
    return Argument(std::move(*conditional));
}

constexpr auto read_argument_list = list<Argument, read_argument>;

Read<Arguments> read_arguments(const json& value) {
    ObjectReader reader(value, "struct Arguments");
    Arguments arguments;
    // All three lists take their defaults when absent; the last one's JSON key is spelled with
    // hyphens.
    reader.defaulted("game", arguments.game, read_argument_list);
    reader.defaulted("jvm", arguments.jvm, read_argument_list);
    reader.defaulted("default-user-jvm", arguments.default_user_jvm, read_argument_list);
    return reader.finish(std::move(arguments));
}

Read<LibraryArtifact> read_library_artifact(const json& value) {
    ObjectReader reader(value, "struct LibraryArtifact");
    LibraryArtifact artifact;
    // path and url are required; sha1 may be missing and size takes its default.
    reader.required("path", artifact.path, text);
    reader.required("url", artifact.url, text);
    reader.optional("sha1", artifact.sha1, text);
    reader.defaulted("size", artifact.size, integer);
    return reader.finish(std::move(artifact));
}

// "downloads" of a library: only its "artifact" is read.
Read<std::optional<LibraryArtifact>> read_library_downloads(const json& value) {
    ObjectReader reader(value, "struct LibraryDownloads");
    std::optional<LibraryArtifact> artifact;
    // Other keys of downloads are not read; a downloads object without artifact gives an empty
    // optional rather than a fault.
    reader.optional("artifact", artifact, read_library_artifact);
    return reader.finish(std::move(artifact));
}

Read<Library> read_library(const json& value) {
    ObjectReader reader(value, "struct Library");
    Library library;
    // Only name is required; every other library key may be absent.
    reader.required("name", library.name, text);
    reader.optional("url", library.url, text);
    reader.optional("sha1", library.sha1, text);
    reader.optional("size", library.size, integer);
    reader.optional("rules", library.rules, read_rules);
    reader.optional("downloads", library.artifact, read_library_downloads);
    return reader.finish(std::move(library));
}

Read<AssetIndexRef> read_asset_index_ref(const json& value) {
    ObjectReader reader(value, "struct AssetIndexRef");
    AssetIndexRef ref;
    reader.required("id", ref.id, text);
    reader.required("url", ref.url, text);
    return reader.finish(std::move(ref));
}

// The file keys, which a logging file shares with its own "id".
void read_file_ref_keys(ObjectReader& reader, FileRef& file) {
    // A file ref without url or size still reads, with those two taking defaults; only sha1 stays
    // unset when missing.
    reader.defaulted("url", file.url, text);
    reader.optional("sha1", file.sha1, text);
    reader.defaulted("size", file.size, integer);
}

Read<FileRef> read_file_ref(const json& value) {
    ObjectReader reader(value, "struct FileRef");
    FileRef file;
    // The key list is shared with read_logging_file, so both read file refs the same way.
    read_file_ref_keys(reader, file);
    return reader.finish(std::move(file));
}

// "downloads" of a version: only its "client" is read.
Read<std::optional<FileRef>> read_downloads(const json& value) {
    ObjectReader reader(value, "struct Downloads");
    std::optional<FileRef> client;
    reader.optional("client", client, read_file_ref);
    return reader.finish(std::move(client));
}

// Returns only the component text, so the version stores the runtime's component name rather than
// a nested record.
Read<std::string> read_java_version(const json& value) {
    ObjectReader reader(value, "struct JavaVersion");
    std::string component;
    reader.required("component", component, text);
    return reader.finish(std::move(component));
}

Read<LoggingFile> read_logging_file(const json& value) {
    ObjectReader reader(value, "struct LoggingFile");
    LoggingFile file;
    // id is read from the same object as the shared file keys, not from a nested one.
    reader.required("id", file.id, text);
    read_file_ref_keys(reader, file.file);
    return reader.finish(std::move(file));
}

Read<LoggingClient> read_logging_client(const json& value) {
    ObjectReader reader(value, "struct LoggingClient");
    LoggingClient client;
    reader.required("argument", client.argument, text);
    reader.required("file", client.file, read_logging_file);
    return reader.finish(std::move(client));
}

// "logging": only its "client" is read.
Read<std::optional<LoggingClient>> read_logging(const json& value) {
    ObjectReader reader(value, "struct Logging");
    std::optional<LoggingClient> client;
    reader.optional("client", client, read_logging_client);
    return reader.finish(std::move(client));
}

Read<VersionJson> read_version_json_value(const json& value) {
    ObjectReader reader(value, "struct VersionJson");
    VersionJson version;
    // Every top-level key of a version is defaulted or optional, so even an empty object reads; a
    // key that is present must still have the right shape.
    reader.defaulted("id", version.id, text);
    reader.defaulted("type", version.type, text);
    reader.defaulted("mainClass", version.main_class, text);
    reader.defaulted("arguments", version.arguments, read_arguments);
    reader.defaulted("libraries", version.libraries, list<Library, read_library>);
    reader.optional("assetIndex", version.asset_index, read_asset_index_ref);
    // Through read_downloads, only the client file ref is kept, or it is left empty.
    reader.defaulted("downloads", version.client_download, read_downloads);
    reader.optional("javaVersion", version.java_component, read_java_version);
    reader.optional("logging", version.logging, read_logging);
    return reader.finish(std::move(version));
}

Read<VersionManifestEntry> read_manifest_entry(const json& value) {
    ObjectReader reader(value, "struct VersionManifestEntry");
    VersionManifestEntry entry;
    reader.required("id", entry.id, text);
    reader.required("url", entry.url, text);
    return reader.finish(std::move(entry));
}

Read<VersionManifest> read_version_manifest_value(const json& value) {
    ObjectReader reader(value, "struct VersionManifest");
    VersionManifest manifest;
    // versions is the only key read, and each entry needs both an id and a url.
    reader.required("versions", manifest.versions, list<VersionManifestEntry, read_manifest_entry>);
    return reader.finish(std::move(manifest));
}

Read<AssetObject> read_asset_object(const json& value) {
    ObjectReader reader(value, "struct AssetObject");
    AssetObject object;
    reader.required("hash", object.hash, text);
    reader.required("size", object.size, integer);
    return reader.finish(std::move(object));
}

Read<AssetIndex> read_asset_index_value(const json& value) {
    ObjectReader reader(value, "struct AssetIndex");
    AssetIndex index;
    // objects maps each key to its hash and size, both required.
    reader.required("objects", index.objects, map<AssetObject, read_asset_object>);
    return reader.finish(std::move(index));
}

Read<RuntimeEntry> read_runtime_entry(const json& value) {
    ObjectReader reader(value, "struct RuntimeEntry");
    RuntimeEntry entry;
    reader.required("manifest", entry.manifest, read_file_ref);
    return reader.finish(std::move(entry));
}

using ComponentEntries = std::map<std::string, std::vector<RuntimeEntry>>;
// The runtime index is a map of maps: each first-level key leads to component names, and each name
// to a list of entries that hold only their manifest file ref.
constexpr auto read_component_entries =
    map<std::vector<RuntimeEntry>, list<RuntimeEntry, read_runtime_entry>>;

// "downloads" of a runtime file: only its "raw" is read.
Read<std::optional<FileRef>> read_runtime_downloads(const json& value) {
    ObjectReader reader(value, "struct RuntimeDownloads");
    std::optional<FileRef> raw;
    reader.optional("raw", raw, read_file_ref);
    return reader.finish(std::move(raw));
}

Read<RuntimeFile> read_runtime_file(const json& value) {
    ObjectReader reader(value, "struct RuntimeFile");
    RuntimeFile file;
    // type is required; downloads and target may be absent, and executable takes its default when
    // missing.
    reader.required("type", file.type, text);
    reader.optional("downloads", file.raw, read_runtime_downloads);
    reader.defaulted("executable", file.executable, boolean);
    reader.optional("target", file.target, text);
    return reader.finish(std::move(file));
}

Read<RuntimeManifest> read_runtime_manifest_value(const json& value) {
    ObjectReader reader(value, "struct RuntimeManifest");
    RuntimeManifest manifest;
    // files maps each key to a runtime file, and an error in any entry fails the manifest.
    reader.required("files", manifest.files, map<RuntimeFile, read_runtime_file>);
    return reader.finish(std::move(manifest));
}

} // namespace

tl::expected<VersionManifest, std::string> read_version_manifest(std::string_view text) {
    return document::read_document<VersionManifest>(text, read_version_manifest_value);
}

tl::expected<VersionJson, std::string> read_version_json(std::string_view text) {
    return document::read_document<VersionJson>(text, read_version_json_value);
}

tl::expected<AssetIndex, std::string> read_asset_index(std::string_view text) {
    return document::read_document<AssetIndex>(text, read_asset_index_value);
}

tl::expected<JavaRuntimeIndex, std::string> read_java_runtime_index(std::string_view text) {
    // There is no wrapping struct here: the top-level value is read directly as the two-level map.
    return document::read_document<JavaRuntimeIndex>(text,
                                                     map<ComponentEntries, read_component_entries>);
}

tl::expected<RuntimeManifest, std::string> read_runtime_manifest(std::string_view text) {
    return document::read_document<RuntimeManifest>(text, read_runtime_manifest_value);
}

} // namespace qv::game
