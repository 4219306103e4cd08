/*
 * Holds the character, length and path rules that decide which names from a manifest may reach the
 * disk. Small character predicates and a splitter feed is_safe_name, is_allowed_config_file and
 * is_allowed_mod_file. find_modpack_fault applies these rules to the versions, the configuration
 * paths and the mods in a fixed order and describes the first failure in French; validate_modpack
 * turns any fault into one generic logged error. game_relative_parts and join_game_relative_path
 * apply a separate rule to game-relative paths.
 */
#include "core/text.hpp"
#include "install/modpack.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::game {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An empty text passes, because all_of over nothing is true, so the callers check emptiness
// themselves.
bool only_chars(std::string_view text, std::string_view extra) {
    return std::ranges::all_of(text, [extra](char c) {
        return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos;
    });
}

// The result always holds at least one part: "" gives {""}, "a//b" gives {"a","","b"} and "a/"
// gives {"a",""}. On the last part end is npos, and substr caps the oversized count at the end of
// the text.
std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Exactly 64 hexadecimal digits, in either letter case.
bool is_valid_sha256(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, is_hex_digit);
}

constexpr std::array<std::string_view, 10> config_extensions = {
    "json", "json5", "toml", "properties", "txt", "cfg", "conf", "ini", "yml", "yaml"};

// "C:" and "c:x" count as drive prefixes; "1:" and "C" do not.
bool is_drive_prefix(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z'));
}

} // namespace

bool is_safe_name(std::string_view text, std::string_view extra) {
    // "." and ".." name a folder itself or its parent once they become path parts.
    return !text.empty() && text.size() <= 64 && text != "." && text != ".." &&
           only_chars(text, extra);
}

bool is_allowed_config_file(std::string_view path, std::uint64_t size) {
    // 262'144 bytes is 256 KiB, and the path may be at most 150 bytes. A size of 0 checks the path
    // alone.
    if (path.size() > 150 || size > 262'144) {
        return false;
    }
    // Only "/" separates here, so a "\" fails the character test. An empty path, a leading or
    // trailing "/" or "//" yields an empty part and is refused.
    const auto parts = split_at_any(path, "/");
    for (const std::string_view part : parts) {
        if (part.empty() || part == "." || part == ".." || !only_chars(part, "._-")) {
            return false;
        }
    }
    // Example: "sodium/Options.JSON" lowers its last part to "options.json", whose extension
    // "json" is listed. A name without a dot, a name ending in "." and
    // fabric_loader_dependencies.json in any letter case are refused.
    const std::string last = ascii_lower(parts.back());
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || last == "fabric_loader_dependencies.json") {
        return false;
    }
    return std::ranges::find(config_extensions, std::string_view(last).substr(dot + 1)) !=
           config_extensions.end();
}

// A size of at least 4 is what ".jar" itself needs. "mod.JAR" passes, while "my mod.jar" fails on
// the space.
bool is_allowed_mod_file(std::string_view file) {
    return file.size() <= 120 && file.size() >= 4 && ascii_lower(file).ends_with(".jar") &&
           only_chars(file, "._+()-");
}

// The order is the Minecraft version, the modpack version, the Fabric version, then each
// configuration, then each mod; the first fault found is the one returned.
std::optional<std::string> find_modpack_fault(const Modpack& modpack) {
    const auto quoted = [](std::string_view text) { return "« " + std::string(text) + " »"; };
    if (!is_safe_name(modpack.minecraft_version, ".-_+")) {
        return "La version de Minecraft " + quoted(modpack.minecraft_version) + " est refusée.";
    }
    // The modpack version allows ".-+" but not "_", unlike the other two versions.
    if (modpack.version && !is_safe_name(*modpack.version, ".-+")) {
        return "La version du modpack " + quoted(*modpack.version) + " est refusée.";
    }
    if (!is_safe_name(modpack.fabric_loader_version, ".-_+")) {
        return "La version de Fabric " + quoted(modpack.fabric_loader_version) + " est refusée.";
    }
    for (const ConfigFile& config : modpack.configs) {
        // Checking the path with a size of 0 first means this message blames only the path; the
        // second call can then fail only on the content's size.
        if (!is_allowed_config_file(config.path, 0)) {
            return "Le fichier de configuration " + quoted(config.path) +
                   " a un chemin refusé (lettres sans accent, chiffres et « . _ - » uniquement, "
                   "dossiers séparés par « / », extension json, json5, toml, properties, txt, "
                   "cfg, conf, ini, yml ou yaml, 150 caractères au plus).";
        }
        if (!is_allowed_config_file(config.path, config.content.size())) {
            return "Le fichier de configuration " + quoted(config.path) + " dépasse 256 Ko.";
        }
    }
    // Two mods naming one file (in any letter case) would race to one destination.
    std::set<std::string> files;
    for (const ModFile& mod : modpack.mods) {
        if (!is_valid_sha256(mod.sha256)) {
            return "Le mod " + quoted(mod.file) + " a une empreinte SHA-256 illisible.";
        }
        if (!is_allowed_mod_file(mod.file)) {
            return "Le mod " + quoted(mod.file) + " a un nom de fichier refusé (" +
                   std::string(mod_file_rule_text) + ").";
        }
        // The lower-cased name is stored, so "Mod.jar" and "mod.JAR" collide.
        if (!files.insert(ascii_lower(mod.file)).second) {
            return "Deux mods portent le nom de fichier " + quoted(mod.file) +
                   " (majuscules et minuscules confondues).";
        }
    }
    return std::nullopt;
}

Result<void> validate_modpack(const Modpack& modpack) {
    // The fault text is dropped here; the player sees one generic message, and only the fixed
    // detail is logged.
    if (find_modpack_fault(modpack)) {
        return tl::unexpected(fail_with_log("Le modpack reçu du serveur est invalide.",
                                            "manifeste refusé à la validation"));
    }
    return {};
}

// An empty path, a leading "/" or "\" and any NUL byte are refused before splitting on both
// separators. Example: "config\a/./b" gives {"config","a","b"}.
std::optional<std::vector<std::string>> game_relative_parts(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\' ||
        relative.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto parts = split_at_any(relative, "/\\");
    // Only the first part is tested for a drive, since a drive can only start a path.
    if (is_drive_prefix(parts.front())) {
        return std::nullopt;
    }
    std::vector<std::string> kept;
    for (const std::string_view part : parts) {
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            kept.emplace_back(part);
        }
    }
    return kept;
}

Result<std::filesystem::path> join_game_relative_path(const std::filesystem::path& base,
                                                      std::string_view relative) {
    const auto parts = game_relative_parts(relative);
    if (!parts) {
        return tl::unexpected(fail_with_log("Un fichier du jeu a un chemin invalide.",
                                            "chemin refusé : " + std::string(relative)));
    }
    // The kept parts are joined with std::filesystem's "/=", whatever separator the text used.
    std::filesystem::path joined = base;
    for (const std::string& part : *parts) {
        joined /= part;
    }
    return joined;
}

} // namespace qv::game
