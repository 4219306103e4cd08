#pragma once

#include "core/command_error.hpp"
#include "core/expected.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// The community API's modpack reply: the manifest as one JSON text and its Ed25519 signature.
struct Envelope {
    std::string payload;
    std::optional<std::string> signature; // standard Base64; none when unsigned
};

// One mod jar of the modpack.
struct ModFile {
    std::string id;
    std::string name;
    std::string version;
    std::string file;   // its name in the instance's mods folder
    std::string sha256; // hexadecimal; also names the jar on the community API
    std::uint64_t size = 0;
};

// One mod configuration file, relative to the instance's config folder.
struct ConfigFile {
    std::string path;
    std::string content;
    bool force = false; // overwrite a player's differing copy
};

struct Modpack {
    std::optional<std::string> version;
    std::uint32_t revision = 0;
    std::string published_at;
    std::string minecraft_version;
    std::string fabric_loader_version;
    std::vector<ModFile> mods;
    std::vector<ConfigFile> configs;
};

// Strict readers of the JSON texts; the error text names the fault.
qv::Expected<Envelope, std::string> read_envelope(std::string_view text);
qv::Expected<Modpack, std::string> read_modpack(std::string_view text);

// Checks the envelope's signature against `public_key` (standard Base64 of the 32-byte key,
// surrounding white space ignored) over the payload's exact bytes, then reads the manifest.
// The build's key is build::manifest_public_key.
Result<Modpack> verify_modpack_envelope(std::string_view envelope_text,
                                        std::string_view public_key);

// "operation_failed": the reason followed by " Installation refusée par sécurité."; the detail
// goes to standard error and the launcher log.
CommandError refuse_for_security(std::string_view reason, std::string_view detail);

// The names, jar names, digests and configuration paths that the install will use on disk. A
// manifest passes exactly when find_modpack_fault finds nothing.
Result<void> validate_modpack(const Modpack& modpack);

// The first entry that validate_modpack refuses, in its order, as one French sentence that names
// it for the host about to publish the manifest; nothing when the whole manifest passes.
std::optional<std::string> find_modpack_fault(const Modpack& modpack);

// A mod jar's name in the instance's mods folder: at most 120 bytes, ending in ".jar" in any
// letter case, each character an ASCII letter, an ASCII digit or one of "._+()-".
bool is_allowed_mod_file(std::string_view file);

// That rule in French, for the host who names a jar.
inline constexpr std::string_view mod_file_rule_text =
    "lettres sans accent, chiffres et « . _ + ( ) - » uniquement, sans espace, 120 caractères au "
    "plus, finissant par .jar";

// 1 to 64 bytes, each an ASCII letter, an ASCII digit or one of `extra`, and neither "." nor "..".
bool is_safe_name(std::string_view text, std::string_view extra);

// A configuration file that the install may write: a plain relative path of safe names with a
// known text extension, at most 256 KiB.
bool is_allowed_config_file(std::string_view path, std::uint64_t size);

// The parts of a game-relative path as they are joined (empty and "." parts dropped); nothing when
// join_game_relative_path refuses the path.
std::optional<std::vector<std::string>> game_relative_parts(std::string_view relative);

// `relative` under `base`. The same rules on every platform: "/" and "\" both separate, and a
// root, a drive or share prefix, a ".." part or an empty path are refused.
Result<std::filesystem::path> join_game_relative_path(const std::filesystem::path& base,
                                                      std::string_view relative);

} // namespace qv::game
