/*
 * Finds the places on this computer whose game settings can be taken over and reports them by id.
 * Two roots come from the environment; the official game folder is checked first, then Lunar
 * Client's profiles, then a fixed table of launcher instance folders, where each id keeps the
 * first folder that yields an options file. Only listings and modification times are read, and
 * unreadable entries are skipped. detect_sources supplies the modpack's game version for the Lunar
 * choice, runs the scan through run_blocking and logs the result.
 */
#include "import/import_sources.hpp"

#include "core/launcher_log.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "mods/personal_mods_listing.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>

namespace qv::game {

namespace {

namespace fs = std::filesystem;

enum class Root : std::uint8_t { home, data };

// One row of the launcher table: a folder relative to a root, and the id and label its source
// gets.
struct LauncherFolder {
    Root root;
    std::string_view folder;
    std::string_view id;
    std::string_view label;
};

// Looked at in this order; for an id, the first folder that yields an options file wins.
constexpr std::array launcher_folders{
    LauncherFolder{Root::data, "PrismLauncher/instances", "prism", "Prism Launcher"},
    LauncherFolder{Root::home,
                   ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/instances", "prism",
                   "Prism Launcher"},
    LauncherFolder{Root::data, "MultiMC/instances", "multimc", "MultiMC"},
    LauncherFolder{Root::data, "ModrinthApp/profiles", "modrinth", "Modrinth"},
    LauncherFolder{Root::data, "com.modrinth.theseus/profiles", "modrinth", "Modrinth"},
    LauncherFolder{Root::data, "ATLauncher/instances", "atlauncher", "ATLauncher"},
    LauncherFolder{Root::data, "gdlauncher_carbon/data/instances", "gdlauncher", "GDLauncher"},
    LauncherFolder{Root::home, "curseforge/minecraft/Instances", "curseforge", "CurseForge"},
    LauncherFolder{Root::home, "Documents/curseforge/minecraft/Instances", "curseforge",
                   "CurseForge"},
    LauncherFolder{Root::home, ".config/ModrinthApp/profiles", "modrinth", "Modrinth"},
};

// Only an absolute value is accepted; an unset, empty or relative variable gives nothing, so the
// scan never resolves paths against the current directory.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}

// The entries of a folder in listing order; those that cannot be read are passed over, and a
// folder that cannot be listed gives none.
template <typename Visit> void for_each_entry(const fs::path& folder, Visit visit) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // The loop stops at the first listing error, keeping the entries already visited.
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        visit(entries->path());
    }
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Numbers compared one by one from the left; a list that is a prefix of the other is lower.
bool version_below(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    return std::ranges::lexicographical_compare(a, b);
}

bool is_prefix_of(const std::vector<std::uint32_t>& prefix,
                  const std::vector<std::uint32_t>& numbers) {
    // [1, 21] is a prefix of [1, 21, 4]; [1, 21, 4] is not a prefix of [1, 21].
    return prefix.size() <= numbers.size() &&
           std::ranges::equal(prefix, std::span(numbers).first(prefix.size()));
}

struct Profile {
    std::string name;
    std::vector<std::uint32_t> numbers;
};

// The profile that matches the game's version most closely, else the highest; on a tie the later
// one in listing order.
const Profile* choose_lunar_profile(const std::vector<Profile>& profiles,
                                    std::optional<std::string_view> minecraft_version) {
    const Profile* chosen = nullptr;
    if (minecraft_version) {
        if (auto wanted = parse_version_numbers(*minecraft_version)) {
            // For game version "1.21.4", profiles "1", "1.20" and "1.21" give: "1" matches with
            // one number, "1.20" is not a prefix, "1.21" matches with two and wins as the longer
            // prefix.
            for (const Profile& profile : profiles) {
                if (is_prefix_of(profile.numbers, *wanted) &&
                    (chosen == nullptr || profile.numbers.size() >= chosen->numbers.size())) {
                    chosen = &profile;
                }
            }
        }
    }
    if (chosen != nullptr) {
        return chosen;
    }
    // Without a match the numerically highest is taken: "1.8" and "1.21" compare as [1, 8] and [1,
    // 21], so "1.21" wins, though "1.8" sorts later as text.
    for (const Profile& profile : profiles) {
        if (chosen == nullptr || !version_below(profile.numbers, chosen->numbers)) {
            chosen = &profile;
        }
    }
    return chosen;
}

std::optional<ImportSource> lunar_source(const fs::path& home,
                                         std::optional<std::string_view> minecraft_version) {
    const fs::path profiles_folder = home / ".lunarclient" / "profiles";
    std::vector<Profile> profiles;
    // Only folder names that parse as versions become profiles; "default" or "1.21-beta" is passed
    // over.
    for (std::string& name : find_instance_with_options(profiles_folder)) {
        if (auto numbers = parse_version_numbers(name)) {
            profiles.push_back({std::move(name), *std::move(numbers)});
        }
    }
    const Profile* chosen = choose_lunar_profile(profiles, minecraft_version);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    // The profile's own options file is the source; Lunar never imports the whole folder.
    return ImportSource{"Lunar Client (" + chosen->name + ")",
                        profiles_folder / chosen->name / "options.txt", "lunar", false};
}

// The newest options file of all the folder's instances; on equal times the one met later.
std::optional<fs::path> newest_options_file(const fs::path& folder) {
    std::optional<fs::path> newest;
    // Read only once newest is set, so its default value never decides a comparison.
    fs::file_time_type newest_time;
    for_each_entry(folder, [&](const fs::path& instance) {
        for (const fs::path& candidate : options_file_candidates(instance)) {
            std::error_code error;
            const fs::file_time_type time = fs::last_write_time(candidate, error);
            // A candidate whose time cannot be read, usually because the file is missing, is
            // skipped; with equal times ">=" makes the one met later win.
            if (!error && (!newest || time >= newest_time)) {
                newest = candidate;
                newest_time = time;
            }
        }
    });
    return newest;
}

bool has_source(const std::vector<ImportSource>& sources, std::string_view id) {
    return std::ranges::any_of(sources,
                               [id](const ImportSource& source) { return source.id == id; });
}

void log_sources(const std::vector<ImportSource>& sources) {
    if (sources.empty()) {
        // An empty scan is logged too, so the log always shows that detection ran.
        append_launcher_log_str("Reprise des réglages : aucun launcher détecté.");
        return;
    }
    std::vector<std::string> found;
    found.reserve(sources.size());
    for (const ImportSource& source : sources) {
        found.push_back(source.label + " (" + source.path.string() + ")");
    }
    append_launcher_log("Reprise des réglages, détecté : " + join_texts(found, " ; ") + ".");
}

} // namespace

ImportRoots import_roots_from_environment() {
    ImportRoots roots;
    roots.home = absolute_env("HOME");
    roots.data = absolute_env("XDG_DATA_HOME");
    // XDG_DATA_HOME wins when absolute; otherwise the data root falls back beneath HOME, and with
    // neither both roots stay empty.
    if (!roots.data && roots.home) {
        roots.data = *roots.home / ".local" / "share";
    }
    return roots;
}

std::optional<std::vector<std::uint32_t>> parse_version_numbers(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        // Splits at each dot in turn; the last piece runs to the end because substr with npos
        // takes the rest.
        const std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        // Only one leading "+" is dropped.
        if (piece.starts_with('+')) {
            piece.remove_prefix(1);
        }
        const auto number = parse_u64(piece);
        // Values above 32 bits reject the whole text rather than being truncated by the cast
        // below.
        if (!number || *number > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        numbers.push_back(static_cast<std::uint32_t>(*number));
        // "1.21" yields the piece "1", then "21" with no dot left, giving [1, 21].
        if (dot == std::string_view::npos) {
            return numbers;
        }
        text.remove_prefix(dot + 1);
    }
}

std::array<fs::path, 3> options_file_candidates(const fs::path& folder) {
    return {folder / "options.txt", folder / ".minecraft" / "options.txt",
            folder / "minecraft" / "options.txt"};
}

std::vector<std::string> find_instance_with_options(const fs::path& folder) {
    std::vector<std::string> names;
    for_each_entry(folder, [&](const fs::path& entry) {
        std::string name = entry.filename().string();
        // options.txt must sit directly in the entry; the nested candidates are not looked at
        // here.
        if (is_valid_utf8(name) && is_file(entry / "options.txt")) {
            names.push_back(std::move(name));
        }
    });
    return names;
}

std::vector<ImportSource> scan_import_sources(const ImportRoots& roots,
                                              std::optional<std::string_view> minecraft_version) {
    std::vector<ImportSource> sources;
    // Only the official folder is added without an options file check, and it is the only source
    // marked full.
    if (roots.home && is_folder(*roots.home / ".minecraft")) {
        sources.push_back({"Minecraft", *roots.home / ".minecraft", "minecraft", true});
    }
    if (roots.home) {
        if (auto lunar = lunar_source(*roots.home, minecraft_version)) {
            sources.push_back(*std::move(lunar));
        }
    }
    // Table order matters: for "prism" the Flatpak path is only looked at when the regular data
    // folder yielded nothing, because has_source then skips every later row with that id.
    for (const LauncherFolder& launcher : launcher_folders) {
        // A row whose root is missing is skipped, so a missing HOME also hides the home-based
        // launchers.
        const std::optional<fs::path>& root = launcher.root == Root::home ? roots.home : roots.data;
        if (!root || has_source(sources, launcher.id)) {
            continue;
        }
        if (auto newest = newest_options_file(*root / launcher.folder)) {
            sources.push_back(
                {std::string(launcher.label), *std::move(newest), std::string(launcher.id), false});
        }
    }
    return sources;
}

std::vector<ImportSource> detect_sources(Shell& app, const AuthConfig& config,
                                         SessionState& session) {
    std::optional<std::string> minecraft_version;
    // When the modpack cannot be fetched the version stays empty and Lunar falls back to its
    // highest profile.
    if (auto modpack = fetch_modpack_for_mods(app, config, session)) {
        minecraft_version = std::move(modpack->minecraft_version);
    }
    // The version string is moved into the lambda, so the string_view the scan receives points
    // into the lambda's own copy for the whole call.
    auto scanned = run_blocking([version = std::move(minecraft_version)] {
        return scan_import_sources(import_roots_from_environment(), version);
    });
    // A run_blocking failure gives an empty list instead of an error, which is what lets callers
    // treat detection as never failing.
    std::vector<ImportSource> sources = scanned ? *std::move(scanned) : std::vector<ImportSource>{};
    log_sources(sources);
    return sources;
}

json detect_import_sources(Shell& app, const AuthConfig& config, SessionState& session) {
    json list = json::array();
    for (const ImportSource& source : detect_sources(app, config, session)) {
        // Only id, label and full are sent; import_from_source detects again and looks up the path
        // by id, so a caller never supplies a path.
        list.push_back({{"id", source.id}, {"label", source.label}, {"full", source.full}});
    }
    return list;
}

} // namespace qv::game
