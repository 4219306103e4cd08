/*
 * Reads the modpack document and its envelope from JSON text. Each record is described once, as a
 * constexpr shape that lists its keys, their readers, and whether each key is required, optional
 * or defaulted. read_record applies a shape to one JSON value. read_strict_text first parses the
 * text strictly, then applies the top-level reader. Mods and configs are read as lists through
 * their per-item readers.
 */
#include "game/modpack.hpp"

#include "core/record_reader.hpp"

namespace qv::game {

namespace {

// Every key of a mod file must be present; size is read as an unsigned 64-bit number and the hash
// as plain text.
constexpr auto mod_file_shape =
    record_shape<ModFile>("struct ModFile", required_member("id", &ModFile::id, read_string),
                          required_member("name", &ModFile::name, read_string),
                          required_member("version", &ModFile::version, read_string),
                          required_member("file", &ModFile::file, read_string),
                          required_member("sha256", &ModFile::sha256, read_string),
                          required_member("size", &ModFile::size, read_u64));

Read<ModFile> read_mod_file(const json& value) {
    return read_record(value, mod_file_shape);
}

// force may be left out and then takes its default, while path and content are required.
constexpr auto config_file_shape = record_shape<ConfigFile>(
    "struct ConfigFile", required_member("path", &ConfigFile::path, read_string),
    required_member("content", &ConfigFile::content, read_string),
    defaulted_member("force", &ConfigFile::force, read_bool));

Read<ConfigFile> read_config_file(const json& value) {
    return read_record(value, config_file_shape);
}

// Only version is optional; mods must be present, and configs may be missing, in which case it
// takes its default.
constexpr auto modpack_shape = record_shape<Modpack>(
    "struct Modpack", optional_member("version", &Modpack::version, read_string),
    required_member("revision", &Modpack::revision, read_u32),
    required_member("publishedAt", &Modpack::published_at, read_string),
    required_member("minecraftVersion", &Modpack::minecraft_version, read_string),
    required_member("fabricLoaderVersion", &Modpack::fabric_loader_version, read_string),
    required_member("mods", &Modpack::mods, read_list<read_mod_file>),
    defaulted_member("configs", &Modpack::configs, read_list<read_config_file>));

Read<Modpack> read_modpack_value(const json& value) {
    return read_record(value, modpack_shape);
}

// The payload is kept as text and the signature may be absent; read_envelope only reads both and
// checks neither.
constexpr auto envelope_shape = record_shape<Envelope>(
    "struct Envelope", required_member("payload", &Envelope::payload, read_string),
    optional_member("signature", &Envelope::signature, read_string));

Read<Envelope> read_envelope_value(const json& value) {
    return read_record(value, envelope_shape);
}

} // namespace

tl::expected<Envelope, std::string> read_envelope(std::string_view text) {
    return read_strict_text(text, read_envelope_value);
}

tl::expected<Modpack, std::string> read_modpack(std::string_view text) {
    return read_strict_text(text, read_modpack_value);
}

} // namespace qv::game
