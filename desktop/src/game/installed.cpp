/*
 * Stores and reads the record of what is installed, kept as installed.json in the game folder.
 * installed_json_text turns an Installed into pretty JSON, read_installed parses that text
 * strictly back into one, and write_installed creates the folder and then writes the file
 * atomically.
 */
#include "game/installed.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/records.hpp"

namespace qv::game {

std::filesystem::path installed_path(const std::filesystem::path& game_dir) {
    return game_dir / "installed.json";
}

std::string installed_json_text(const Installed& installed) {
    json object = json::object();
    object["revision"] = installed.revision;
    // The version is the only optional field; read_installed reads it with optional, while
    // revision and minecraftVersion must both be present.
    object["version"] = nullable_json(installed.version);
    object["minecraftVersion"] = installed.minecraft_version;
    return dump_pretty(object);
}

tl::expected<Installed, std::string> read_installed(std::string_view text) {
    auto value = parse_json_strict(text);
    if (!value) {
        return tl::unexpected(std::move(value).error());
    }
    RecordReader reader(*value, "struct Installed");
    Installed installed;
    reader.required("revision", installed.revision, read_u32);
    reader.optional("version", installed.version, read_string);
    reader.required("minecraftVersion", installed.minecraft_version, read_string);
    return reader.finish(std::move(installed));
}

std::error_code write_installed(const std::filesystem::path& game_dir, const Installed& installed) {
    // The folder is created first so that a first install, with no game folder yet, can still be
    // recorded; if that fails, its error is returned and nothing is written.
    if (auto error = create_dirs(game_dir)) {
        return error;
    }
    return write_file_atomic(installed_path(game_dir), installed_json_text(installed));
}

} // namespace qv::game
