/*
 * Converts the Installed record to and from the text of installed.json through one shared shape,
 * so the writer and the reader agree on the keys: "revision" and "minecraftVersion" are required
 * and "version" may be absent.
 */
#include "install/installed.hpp"

#include "core/files.hpp"
#include "core/record_reader.hpp"

namespace qv::game {

namespace {

constexpr auto installed_shape = record_shape<Installed>(
    "struct Installed", required_member("revision", &Installed::revision, read_u32),
    optional_member("version", &Installed::version, read_string),
    required_member("minecraftVersion", &Installed::minecraft_version, read_string));

} // namespace

std::filesystem::path installed_path(const std::filesystem::path& game_dir) {
    return game_dir / "installed.json";
}

std::string installed_json_text(const Installed& installed) {
    return dump_pretty(write_record(installed, installed_shape));
}

qv::Expected<Installed, std::string> read_installed(std::string_view text) {
    return read_strict_text(text, read_shaped<installed_shape>);
}

// The folder is created first so that the atomic replace has a parent to write into; any error
// from either step goes back unchanged, and nothing is written after a failed creation.
std::error_code write_installed(const std::filesystem::path& game_dir, const Installed& installed) {
    if (auto error = create_dirs(game_dir)) {
        return error;
    }
    return write_file_atomic(installed_path(game_dir), installed_json_text(installed));
}

} // namespace qv::game
