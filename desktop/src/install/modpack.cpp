/*
 * Declares the JSON shapes of the modpack reply and of the manifest it carries, and reads each
 * text against them. The envelope is read first, and its payload is itself a JSON text;
 * verify_modpack_envelope reads that payload as a manifest only after the signature over it has
 * been checked.
 */
#include "install/modpack.hpp"

#include "core/record_reader.hpp"

namespace qv::game {

namespace {

constexpr auto mod_file_shape =
    record_shape<ModFile>("struct ModFile", required_member("id", &ModFile::id, read_string),
                          required_member("name", &ModFile::name, read_string),
                          required_member("version", &ModFile::version, read_string),
                          required_member("file", &ModFile::file, read_string),
                          required_member("sha256", &ModFile::sha256, read_string),
                          required_member("size", &ModFile::size, read_u64));

// "force" is defaulted, so an entry without it keeps the struct's false.
constexpr auto config_file_shape = record_shape<ConfigFile>(
    "struct ConfigFile", required_member("path", &ConfigFile::path, read_string),
    required_member("content", &ConfigFile::content, read_string),
    defaulted_member("force", &ConfigFile::force, read_bool));

// "version" is the manifest's only optional key and "configs" may be absent, leaving an empty
// list; "mods" must be present.
constexpr auto modpack_shape = record_shape<Modpack>(
    "struct Modpack", optional_member("version", &Modpack::version, read_string),
    required_member("revision", &Modpack::revision, read_u32),
    required_member("publishedAt", &Modpack::published_at, read_string),
    required_member("minecraftVersion", &Modpack::minecraft_version, read_string),
    required_member("fabricLoaderVersion", &Modpack::fabric_loader_version, read_string),
    required_member("mods", &Modpack::mods, read_list<read_shaped<mod_file_shape>>),
    defaulted_member("configs", &Modpack::configs, read_list<read_shaped<config_file_shape>>));

// The signature is optional here so an unsigned reply still reads, and verify_modpack_envelope can
// refuse it with its own message.
constexpr auto envelope_shape = record_shape<Envelope>(
    "struct Envelope", required_member("payload", &Envelope::payload, read_string),
    optional_member("signature", &Envelope::signature, read_string));

} // namespace

qv::Expected<Envelope, std::string> read_envelope(std::string_view text) {
    return read_strict_text(text, read_shaped<envelope_shape>);
}

qv::Expected<Modpack, std::string> read_modpack(std::string_view text) {
    return read_strict_text(text, read_shaped<modpack_shape>);
}

} // namespace qv::game
