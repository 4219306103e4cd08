/*
 * Lists and names the jars of the personal-mods folder. read_personal_mods_dir walks the folder
 * and keeps, through listed_mod, each regular UTF-8 file ending in ".jar", optionally followed by
 * ".disabled". It reads that file's Fabric metadata for a name and version, then sorts the
 * records. The name helpers let other code get back from a record to the file on disk, and check a
 * name before it is joined to the folder. remove_mods_already_in_modpack deletes any entry whose
 * Fabric id the caller names.
 */
#include "mods/personal_mods.hpp"

#include "core/text.hpp"
#include "mods/fabric_mod_meta.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view disabled_suffix = ".disabled";
constexpr std::size_t max_mod_file_name_bytes = 150;

// Lower-cased bytes, compared unsigned: byte order.
unsigned char lower_byte(char c) {
    // The cast to unsigned makes bytes above 0x7F sort after every ASCII letter instead of before
    // them.
    return static_cast<unsigned char>(ascii_lower(c));
}

// Byte order of the names with ASCII letters lower-cased.
bool lower_name_less(std::string_view left, std::string_view right) {
    return std::ranges::lexicographical_compare(left, right, {}, lower_byte, lower_byte);
}

// The record of one listed file, or nothing when the entry is not a personal mod.
std::optional<PersonalMod> listed_mod(const fs::directory_entry& entry) {
    std::error_code error;
    // symlink_status does not follow links, so a link is never listed, even one pointing at a jar.
    const fs::file_status status = entry.symlink_status(error);
    if (error || !fs::is_regular_file(status)) {
        return std::nullopt;
    }
    std::string file = entry.path().filename().native();
    if (!is_valid_utf8(file)) {
        return std::nullopt;
    }
    bool enabled = true;
    // "Foo.jar.disabled" becomes file "Foo.jar" with enabled false; "Foo.disabled" fails the jar
    // test once stripped.
    if (file.ends_with(disabled_suffix)) {
        file.resize(file.size() - disabled_suffix.size());
        enabled = false;
    }
    if (!is_jar_name(file)) {
        return std::nullopt;
    }
    const std::uint64_t size = entry.file_size(error);
    if (error) {
        return std::nullopt;
    }
    const ModIdentity identity = read_mod_identity(entry.path());
    PersonalMod mod;
    // Without a metadata name, "sodium-0.5.jar" is shown as "sodium-0.5".
    mod.name = identity.name ? *identity.name : fs::path(file).stem().native();
    mod.file = std::move(file);
    mod.version = identity.version;
    mod.size = size;
    mod.enabled = enabled;
    return mod;
}

} // namespace

json to_json(const PersonalMod& mod) {
    json object = json::object();
    object["file"] = mod.file;
    object["name"] = mod.name;
    object["version"] = mod.version ? json(*mod.version) : json(nullptr);
    object["size"] = mod.size;
    object["enabled"] = mod.enabled;
    object["issues"] = mod.issues;
    return object;
}

fs::path personal_mods_dir(const fs::path& game_dir) {
    return game_dir / "instance" / "mods-staff";
}

std::vector<PersonalMod> read_personal_mods_dir(const fs::path& folder) {
    std::vector<PersonalMod> mods;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // An error while walking stops the loop and keeps what was listed so far; a folder that cannot
    // be opened gives an empty list.
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        if (auto mod = listed_mod(*entries)) {
            mods.push_back(std::move(*mod));
        }
    }
    // The folder's own order differs from one file system to another: ties are settled here, a
    // file kept both ways listed enabled first, and names alike but for case in byte order.
    std::ranges::sort(mods, [](const PersonalMod& left, const PersonalMod& right) {
        // Names that differ once lower-cased are ordered by that alone. For example, "alpha.jar"
        // comes before "Zeta.jar", although 'Z' (0x5A) is below 'a' (0x61) as raw bytes.
        if (lower_name_less(left.file, right.file) || lower_name_less(right.file, left.file)) {
            return lower_name_less(left.file, right.file);
        }
        if (left.enabled != right.enabled) {
            return left.enabled;
        }
        return left.file < right.file;
    });
    return mods;
}

std::string disabled_file_name(std::string_view file) {
    std::string name(file);
    name.append(disabled_suffix);
    return name;
}

fs::path personal_mod_path(const fs::path& folder, const PersonalMod& mod) {
    return mod.enabled ? folder / mod.file : folder / disabled_file_name(mod.file);
}

bool is_jar_name(std::string_view name) {
    constexpr std::string_view extension = ".jar";
    // The last four bytes are lower-cased and compared with ".jar", so "x.JaR" passes, and so does
    // ".jar" itself.
    return name.size() >= extension.size() &&
           std::ranges::equal(name.substr(name.size() - extension.size()), extension, {},
                              lower_byte);
}

bool is_valid_mod_file_name(std::string_view name) {
    // With no slash, backslash or colon and no leading dot, the name stays a single entry directly
    // in the folder. It can never be ".." or match a hidden ".<name>.part" file, and it is at most
    // 150 bytes.
    return is_jar_name(name) && name.size() <= max_mod_file_name_bytes && is_valid_utf8(name) &&
           name.find_first_of("/\\:") == std::string_view::npos && !name.starts_with('.');
}

ModIdentity read_mod_identity(const fs::path& file) {
    FabricModMeta meta = read_fabric_mod_meta(file);
    return {std::move(meta.id), std::move(meta.name), std::move(meta.version)};
}

std::vector<std::string> remove_mods_already_in_modpack(const fs::path& folder,
                                                        const std::vector<std::string>& mod_ids) {
    std::vector<std::string> removed;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        const fs::path& path = entries->path();
        ModIdentity identity = read_mod_identity(path);
        // Every entry is read, not only jars; those with no Fabric id or an id not asked for are
        // kept.
        if (!identity.id || std::ranges::find(mod_ids, *identity.id) == mod_ids.end()) {
            continue;
        }
        // Removes a link itself, never what it points to.
        std::error_code remove_error;
        // Only files that were actually deleted are reported.
        if (fs::remove(path, remove_error) && !remove_error) {
            removed.push_back(identity.name ? std::move(*identity.name) : std::move(*identity.id));
        }
    }
    // Plain byte order of the display texts, unlike the listing's case-folded order.
    std::ranges::stable_sort(removed);
    return removed;
}

} // namespace qv::game
