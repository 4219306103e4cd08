#include "game/modpack.hpp"

#include "core/json.hpp"
#include "core/records.hpp"

namespace qv::game {

namespace {

tl::expected<ModFile, std::string> read_mod_file(const json& value) {
    RecordReader reader(value, "struct ModFile");
    ModFile mod;
    reader.required("id", mod.id, read_string);
    reader.required("name", mod.name, read_string);
    reader.required("version", mod.version, read_string);
    reader.required("file", mod.file, read_string);
    reader.required("sha256", mod.sha256, read_string);
    reader.required("size", mod.size, read_u64);
    return reader.finish(std::move(mod));
}

tl::expected<ConfigFile, std::string> read_config_file(const json& value) {
    RecordReader reader(value, "struct ConfigFile");
    ConfigFile config;
    reader.required("path", config.path, read_string);
    reader.required("content", config.content, read_string);
    reader.defaulted("force", config.force, read_bool);
    return reader.finish(std::move(config));
}

tl::expected<Modpack, std::string> read_modpack_value(const json& value) {
    RecordReader reader(value, "struct Modpack");
    Modpack modpack;
    reader.optional("version", modpack.version, read_string);
    reader.required("revision", modpack.revision, read_u32);
    reader.required("publishedAt", modpack.published_at, read_string);
    reader.required("minecraftVersion", modpack.minecraft_version, read_string);
    reader.required("fabricLoaderVersion", modpack.fabric_loader_version, read_string);
    reader.required("mods", modpack.mods, &read_list<ModFile, read_mod_file>);
    reader.defaulted("configs", modpack.configs, &read_list<ConfigFile, read_config_file>);
    return reader.finish(std::move(modpack));
}

tl::expected<Envelope, std::string> read_envelope_value(const json& value) {
    RecordReader reader(value, "struct Envelope");
    Envelope envelope;
    reader.required("payload", envelope.payload, read_string);
    reader.optional("signature", envelope.signature, read_string);
    return reader.finish(std::move(envelope));
}

template <class T>
tl::expected<T, std::string> read_text(std::string_view text, ValueReader<T> read) {
    auto value = parse_json_strict(text);
    if (!value) {
        return tl::unexpected(std::move(value).error());
    }
    return read(*value);
}

} // namespace

tl::expected<Envelope, std::string> read_envelope(std::string_view text) {
    return read_text<Envelope>(text, read_envelope_value);
}

tl::expected<Modpack, std::string> read_modpack(std::string_view text) {
    return read_text<Modpack>(text, read_modpack_value);
}

} // namespace qv::game
