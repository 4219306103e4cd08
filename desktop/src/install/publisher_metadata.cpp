/*
 * Declares the reading shapes for the version metadata the installer downloads: the version
 * manifest, a version's JSON, asset indexes, the Java runtime index and runtime manifests. Each
 * public reader hands its text to read_document_text with the top shape, and nested shapes are
 * built from smaller ones. Small wrapper structs with one member let a reader keep one key of a
 * nested object, such as "downloads"."client", and return only that value. An argument entry is
 * either a plain string or a conditional object with rules and one or many values.
 */
#include "install/publisher_metadata.hpp"

#include "core/record_reader.hpp"

namespace qv::game {

namespace {

// The one fault text for any argument entry that is neither a string nor a fitting conditional
// object.
constexpr std::string_view no_argument_variant =
    "data did not match any variant of untagged enum Argument";

// Both bounds may be absent.
constexpr auto version_range_shape = record_shape<VersionRange>(
    "struct VersionRange", optional_member("min", &VersionRange::min, read_string),
    optional_member("max", &VersionRange::max, read_string));

constexpr auto os_rule_shape = record_shape<OsRule>(
    "struct OsRule", optional_member("name", &OsRule::name, read_string),
    optional_member("arch", &OsRule::arch, read_string),
    optional_member("versionRange", &OsRule::version_range, read_shaped<version_range_shape>));

// "action" is required, while "os" and "features" may be absent; "features" maps each name to a
// boolean.
constexpr auto rule_shape =
    record_shape<Rule>("struct Rule", required_member("action", &Rule::action, read_string),
                       optional_member("os", &Rule::os, read_shaped<os_rule_shape>),
                       optional_member("features", &Rule::features, read_map<read_bool>));

// One text, or a list of texts in order.
Read<std::vector<std::string>> read_one_or_many(const json& value) {
    // A single string becomes a list of one: "--demo" gives {"--demo"}. Anything else must be a
    // list of strings.
    if (value.is_string()) {
        return std::vector<std::string>{value.get<std::string>()};
    }
    return read_list<read_string>(value);
}

// A conditional without "rules" keeps an empty list, while "value" is required and fills the
// values member.
constexpr auto conditional_shape = record_shape<ConditionalArgument>(
    "struct Conditional",
    defaulted_member("rules", &ConditionalArgument::rules, read_list<read_shaped<rule_shape>>),
    required_member("value", &ConditionalArgument::values, read_one_or_many));

// A text first, then the conditional shape; why the object did not fit is not told.
Read<Argument> read_argument(const json& value) {
    // Strings are tried first. An object, and any other JSON value, goes to the conditional shape.
    if (value.is_string()) {
        return Argument(value.get<std::string>());
    }
    auto conditional = read_record(value, conditional_shape);
    // The fault from read_record is replaced by the fixed message, with an empty second field.
    if (!conditional) {
        return tl::unexpected(
            ReadFault{ReadFault::Kind::bad_value, "", std::string(no_argument_variant)});
    }
    return Argument(std::move(*conditional));
}

// Each of the three lists may be absent and then stays empty; the last key is spelled with
// hyphens.
constexpr auto arguments_shape = record_shape<Arguments>(
    "struct Arguments", defaulted_member("game", &Arguments::game, read_list<read_argument>),
    defaulted_member("jvm", &Arguments::jvm, read_list<read_argument>),
    defaulted_member("default-user-jvm", &Arguments::default_user_jvm, read_list<read_argument>));

// "path" and "url" are required; "sha1" may be absent, and "size" may be absent and then keeps the
// member's default.
constexpr auto library_artifact_shape = record_shape<LibraryArtifact>(
    "struct LibraryArtifact", required_member("path", &LibraryArtifact::path, read_string),
    required_member("url", &LibraryArtifact::url, read_string),
    optional_member("sha1", &LibraryArtifact::sha1, read_string),
    defaulted_member("size", &LibraryArtifact::size, read_u64));

// "downloads" of a library: only its "artifact" is kept.
struct LibraryDownloads {
    std::optional<LibraryArtifact> artifact;
};

constexpr auto library_downloads_shape = record_shape<LibraryDownloads>(
    "struct LibraryDownloads",
    optional_member("artifact", &LibraryDownloads::artifact, read_shaped<library_artifact_shape>));

// The whole "downloads" object is read, and only its artifact comes back; the result is empty when
// there is no "artifact".
Read<std::optional<LibraryArtifact>> read_library_downloads(const json& value) {
    return read_record(value, library_downloads_shape).map([](LibraryDownloads downloads) {
        return std::move(downloads.artifact);
    });
}

// A library's "downloads" key fills its artifact member; every key except "name" may be absent.
constexpr auto library_shape = record_shape<Library>(
    "struct Library", required_member("name", &Library::name, read_string),
    optional_member("url", &Library::url, read_string),
    optional_member("sha1", &Library::sha1, read_string),
    optional_member("size", &Library::size, read_u64),
    optional_member("rules", &Library::rules, read_list<read_shaped<rule_shape>>),
    optional_member("downloads", &Library::artifact, read_library_downloads));

constexpr auto asset_index_ref_shape = record_shape<AssetIndexRef>(
    "struct AssetIndexRef", required_member("id", &AssetIndexRef::id, read_string),
    required_member("url", &AssetIndexRef::url, read_string));

// Every key of a file reference may be absent, so a FileRef can come back with an empty url.
constexpr auto file_ref_shape =
    record_shape<FileRef>("struct FileRef", defaulted_member("url", &FileRef::url, read_string),
                          optional_member("sha1", &FileRef::sha1, read_string),
                          defaulted_member("size", &FileRef::size, read_u64));

// A named function, so it can serve both as a member reader and inside read_logging_file.
Read<FileRef> read_file_ref(const json& value) {
    return read_record(value, file_ref_shape);
}

// "downloads" of a version: only its "client" is kept.
struct Downloads {
    std::optional<FileRef> client;
};

constexpr auto downloads_shape = record_shape<Downloads>(
    "struct Downloads", optional_member("client", &Downloads::client, read_file_ref));

// Keeps only the client download; the member reading "downloads" is defaulted, so a version
// without the key also reads.
Read<std::optional<FileRef>> read_downloads(const json& value) {
    return read_record(value, downloads_shape).map([](Downloads downloads) {
        return std::move(downloads.client);
    });
}

// "javaVersion": only its "component" is kept.
struct JavaVersion {
    std::string component;
};

constexpr auto java_version_shape = record_shape<JavaVersion>(
    "struct JavaVersion", required_member("component", &JavaVersion::component, read_string));

// "component" is required once "javaVersion" is present, but the key itself may be absent.
Read<std::string> read_java_version(const json& value) {
    return read_record(value, java_version_shape).map([](JavaVersion version) {
        return std::move(version.component);
    });
}

constexpr auto logging_file_shape = record_shape<LoggingFile>(
    "struct LoggingFile", required_member("id", &LoggingFile::id, read_string));

// A logging file's "id", with the keys of its file beside it in the same object.
Read<LoggingFile> read_logging_file(const json& value) {
    // The same object is read twice, first for its "id" and then as a file reference. Example:
    // {"id":"a.xml","url":"u","size":10} gives id "a.xml" and a file with url "u" and size 10. A
    // fault in either reading is returned unchanged.
    auto file = read_record(value, logging_file_shape);
    if (!file) {
        return file;
    }
    auto keys = read_file_ref(value);
    if (!keys) {
        return tl::unexpected(std::move(keys).error());
    }
    file->file = std::move(*keys);
    return file;
}

// Both "argument" and "file" are required once a client logging entry is present.
constexpr auto logging_client_shape = record_shape<LoggingClient>(
    "struct LoggingClient", required_member("argument", &LoggingClient::argument, read_string),
    required_member("file", &LoggingClient::file, read_logging_file));

// "logging": only its "client" is kept.
struct Logging {
    std::optional<LoggingClient> client;
};

constexpr auto logging_shape =
    record_shape<Logging>("struct Logging", optional_member("client", &Logging::client,
                                                            read_shaped<logging_client_shape>));

// Only the client entry comes back; it is empty when "logging" has no "client".
Read<std::optional<LoggingClient>> read_logging(const json& value) {
    return read_record(value, logging_shape).map([](Logging logging) {
        return std::move(logging.client);
    });
}

// Almost every key is defaulted, so a version JSON without "id", "type" or "mainClass" still reads
// and leaves those empty; "assetIndex", "javaVersion" and "logging" stay empty when absent.
constexpr auto version_json_shape = record_shape<VersionJson>(
    "struct VersionJson", defaulted_member("id", &VersionJson::id, read_string),
    defaulted_member("type", &VersionJson::type, read_string),
    defaulted_member("mainClass", &VersionJson::main_class, read_string),
    defaulted_member("arguments", &VersionJson::arguments, read_shaped<arguments_shape>),
    defaulted_member("libraries", &VersionJson::libraries, read_list<read_shaped<library_shape>>),
    optional_member("assetIndex", &VersionJson::asset_index, read_shaped<asset_index_ref_shape>),
    defaulted_member("downloads", &VersionJson::client_download, read_downloads),
    optional_member("javaVersion", &VersionJson::java_component, read_java_version),
    optional_member("logging", &VersionJson::logging, read_logging));

// Both keys of a manifest entry are required.
constexpr auto manifest_entry_shape = record_shape<VersionManifestEntry>(
    "struct VersionManifestEntry", required_member("id", &VersionManifestEntry::id, read_string),
    required_member("url", &VersionManifestEntry::url, read_string));

constexpr auto version_manifest_shape = record_shape<VersionManifest>(
    "struct VersionManifest", required_member("versions", &VersionManifest::versions,
                                              read_list<read_shaped<manifest_entry_shape>>));

// "hash" and "size" are both required for every asset object.
constexpr auto asset_object_shape = record_shape<AssetObject>(
    "struct AssetObject", required_member("hash", &AssetObject::hash, read_string),
    required_member("size", &AssetObject::size, read_u64));

// "objects" is a map from each key to its asset object, and a missing "objects" is a fault.
constexpr auto asset_index_shape = record_shape<AssetIndex>(
    "struct AssetIndex",
    required_member("objects", &AssetIndex::objects, read_map<read_shaped<asset_object_shape>>));

// The entry's "manifest" is read as a file reference, so its own keys may each be absent.
constexpr auto runtime_entry_shape = record_shape<RuntimeEntry>(
    "struct RuntimeEntry", required_member("manifest", &RuntimeEntry::manifest, read_file_ref));

// "downloads" of a runtime file: only its "raw" is kept.
struct RuntimeDownloads {
    std::optional<FileRef> raw;
};

constexpr auto runtime_downloads_shape = record_shape<RuntimeDownloads>(
    "struct RuntimeDownloads", optional_member("raw", &RuntimeDownloads::raw, read_file_ref));

// Only "raw" is kept; it is empty when the runtime file lists no such download.
Read<std::optional<FileRef>> read_runtime_downloads(const json& value) {
    return read_record(value, runtime_downloads_shape).map([](RuntimeDownloads downloads) {
        return std::move(downloads.raw);
    });
}

// "type" is required, "executable" defaults when absent, and "downloads" and "target" may be
// absent.
constexpr auto runtime_file_shape = record_shape<RuntimeFile>(
    "struct RuntimeFile", required_member("type", &RuntimeFile::type, read_string),
    optional_member("downloads", &RuntimeFile::raw, read_runtime_downloads),
    defaulted_member("executable", &RuntimeFile::executable, read_bool),
    optional_member("target", &RuntimeFile::target, read_string));

// "files" maps each path key to its runtime file and is required.
constexpr auto runtime_manifest_shape = record_shape<RuntimeManifest>(
    "struct RuntimeManifest",
    required_member("files", &RuntimeManifest::files, read_map<read_shaped<runtime_file_shape>>));

} // namespace

qv::Expected<VersionManifest, std::string> read_version_manifest(std::string_view text) {
    return read_document_text(text, read_shaped<version_manifest_shape>);
}

qv::Expected<VersionJson, std::string> read_version_json(std::string_view text) {
    return read_document_text(text, read_shaped<version_json_shape>);
}

qv::Expected<AssetIndex, std::string> read_asset_index(std::string_view text) {
    return read_document_text(text, read_shaped<asset_index_shape>);
}

qv::Expected<JavaRuntimeIndex, std::string> read_java_runtime_index(std::string_view text) {
    // The index reads as a map of maps, and each inner value is a list of runtime entries.
    return read_document_text(text,
                              read_map<read_map<read_list<read_shaped<runtime_entry_shape>>>>);
}

qv::Expected<RuntimeManifest, std::string> read_runtime_manifest(std::string_view text) {
    return read_document_text(text, read_shaped<runtime_manifest_shape>);
}

} // namespace qv::game
