/*
 * Loads, checks and stores the launcher settings in settings.json. One record shape drives both
 * to_json and settings_from_json, so the file and the page's argument use the same keys in the
 * same order. Loading falls back to all defaults on any fault. Writing first renames an existing
 * file that cannot be read, then replaces the file atomically. save_settings validates the page's
 * values and keeps staff_rank and import_offered from the stored file, so those two change only
 * through set_staff_rank and mark_import_offered.
 */
#include "core/settings.hpp"

#include "core/files.hpp"
#include "core/launcher_log.hpp"
#include "core/record_reader.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <ctime>

namespace qv::inline core {

namespace {

// Bounds in MB: the maximum must lie between 512 and 65536 (64 GB), as ram_refused says. A minimum
// below 256 is raised to 256.
constexpr std::uint32_t ram_max_lowest = 512;
constexpr std::uint32_t ram_max_highest = 65536;
constexpr std::uint32_t ram_min_lowest = 256;
constexpr std::uint32_t width_lowest = 640;
constexpr std::uint32_t width_highest = 7680;
constexpr std::uint32_t height_lowest = 480;
constexpr std::uint32_t height_highest = 4320;
constexpr std::size_t jvm_args_max_bytes = 2000;

constexpr std::string_view ram_refused =
    "La mémoire maximale doit être comprise entre 512 Mo et 64 Go.";
constexpr std::string_view jvm_args_refused = "Les arguments JVM sont trop longs.";
constexpr std::string_view java_refused = "Java est introuvable à l'emplacement indiqué.";
constexpr std::string_view game_dir_refused = "Le dossier du jeu doit être un chemin absolu.";
constexpr std::string_view write_failed = "Impossible d'enregistrer les paramètres.";

// How many names a settings file put aside may try when the earlier ones are taken.
constexpr int side_name_tries = 100;

// The order of the file. The page's settings argument is read with the same rules: a missing key
// takes its default, null is accepted only for the two optional texts.
constexpr auto settings_shape = record_shape<Settings>(
    "struct Settings", defaulted_member("ramMinMb", &Settings::ram_min_mb, read_u32),
    defaulted_member("ramMaxMb", &Settings::ram_max_mb, read_u32),
    defaulted_member("jvmArgs", &Settings::jvm_args, read_string),
    optional_member("javaPath", &Settings::java_path, read_string),
    defaulted_member("fullscreen", &Settings::fullscreen, read_bool),
    defaulted_member("windowWidth", &Settings::window_width, read_u32),
    defaulted_member("windowHeight", &Settings::window_height, read_u32),
    defaulted_member("autoConnect", &Settings::auto_connect, read_bool),
    defaulted_member("minimizeWhilePlaying", &Settings::minimize_while_playing, read_bool),
    defaulted_member("openLogsOnLaunch", &Settings::open_logs_on_launch, read_bool),
    optional_member("gameDir", &Settings::game_dir, read_string),
    defaulted_member("betaChannel", &Settings::beta_channel, read_bool),
    defaulted_member("staffRank", &Settings::staff_rank, read_bool),
    defaulted_member("personalModsEnabled", &Settings::personal_mods_enabled, read_bool),
    defaulted_member("importOffered", &Settings::import_offered, read_bool));

// Trims the text; blank becomes absent.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// The player is shown the reason alone; the log gets it after the "paramètres refusés" prefix.
CommandError refuse(std::string_view reason) {
    std::string cause = "paramètres refusés : ";
    cause.append(reason);
    return fail_with_log(std::string(reason), cause);
}

// With the error_code overload, a failed status gives false instead of throwing. A directory or an
// absent path also gives false.
bool names_existing_file(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Checks and normalises a save from the page; the first failing check wins.
Result<void> validate(Settings& settings) {
    // Of the numbers, only the maximum is refused; the others are corrected. With min 100 and max
    // 4096, min becomes 256. With min 8192 and max 4096, min becomes 4096.
    if (settings.ram_max_mb < ram_max_lowest || settings.ram_max_mb > ram_max_highest) {
        return tl::unexpected(refuse(ram_refused));
    }
    settings.ram_min_mb = settings.ram_min_mb < ram_min_lowest
                              ? ram_min_lowest
                              : std::min(settings.ram_min_mb, settings.ram_max_mb);
    // Out-of-range sizes are clamped, not refused: width 100 becomes 640 and 10000 becomes 7680.
    settings.window_width = std::clamp(settings.window_width, width_lowest, width_highest);
    settings.window_height = std::clamp(settings.window_height, height_lowest, height_highest);
    settings.jvm_args = std::string(trim_white_space(settings.jvm_args));
    // The limit counts bytes of the trimmed text, not characters.
    if (settings.jvm_args.size() > jvm_args_max_bytes) {
        return tl::unexpected(refuse(jvm_args_refused));
    }
    settings.java_path = trimmed_or_none(settings.java_path);
    // The check runs on the trimmed path. A blank path has become absent and is not checked.
    if (settings.java_path && !names_existing_file(*settings.java_path)) {
        return tl::unexpected(refuse(java_refused));
    }
    settings.game_dir = trimmed_or_none(settings.game_dir);
    // Only the form is checked: the folder need not exist.
    if (settings.game_dir && !std::filesystem::path(*settings.game_dir).is_absolute()) {
        return tl::unexpected(refuse(game_dir_refused));
    }
    return {};
}

// Why settings.json gave no settings.
enum class ReadFault {
    missing,    // nothing stands in its place
    unreadable, // it cannot be read, or the strict reader refuses what it holds
};

qv::Expected<Settings, ReadFault> read_settings_file(const fs::path& path) {
    auto text = read_regular_file(path, max_state_file_bytes, LinkRule::refuse);
    if (!text) {
        // On a failed read, symlink_status looks at the name itself without following a link. So
        // anything standing at the path, even a link, counts as unreadable, and only an absent
        // name counts as missing.
        std::error_code ignored;
        return tl::unexpected(fs::exists(fs::symlink_status(path, ignored)) ? ReadFault::unreadable
                                                                            : ReadFault::missing);
    }
    auto parsed = parse_json_strict(*text);
    // A text the strict parser refuses and an object the record reader refuses are both
    // unreadable. Either makes put_aside_if_unreadable move the file.
    if (!parsed) {
        return tl::unexpected(ReadFault::unreadable);
    }
    auto settings = settings_from_json(*parsed);
    if (!settings) {
        return tl::unexpected(ReadFault::unreadable);
    }
    return std::move(*settings);
}

// The local date and time as a file name part: "20261216-093000".
std::string file_name_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, 32> text{};
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return {text.data(), size};
}

// Renames the file to "<name>.unreadable-<date and time>" beside it, with "-2", "-3"… after it
// when that name is taken: an earlier file put aside is never replaced.
qv::Expected<fs::path, std::error_code> move_aside(const fs::path& path) {
    const std::string stamp = ".unreadable-" + file_name_time();
    std::error_code error;
    // Attempt 1 uses the bare stamp; attempts 2 to 100 add "-2" to "-100". The loop stops at the
    // first error other than file_exists and returns it. After 100 taken names, it returns the
    // last file_exists error.
    for (int attempt = 1; attempt <= side_name_tries; ++attempt) {
        fs::path side = path;
        side += attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        error = rename_no_replace(path, side);
        if (!error) {
            return side;
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    return tl::unexpected(error);
}

// A settings file that exists but gave the defaults holds the player's choices all the same
// (damaged by hand, or out of reach): before anything is written in its place, it is put aside.
Result<void> put_aside_if_unreadable(const fs::path& path) {
    auto stored = read_settings_file(path);
    // A missing file needs nothing, and a readable one may be written over.
    if (stored || stored.error() == ReadFault::missing) {
        return {};
    }
    auto side = move_aside(path);
    if (!side) {
        return tl::unexpected(
            fail_with_log(std::string(write_failed), file_failure_text(path, side.error())));
    }
    // The path is decoded lossily so that a name that is not valid UTF-8 still gives a log line.
    append_launcher_log("Réglages illisibles : mis de côté dans " +
                        decode_utf8_lossy(side->native()) +
                        " ; les réglages par défaut s'appliquent.");
    return {};
}

} // namespace

json to_json(const Settings& settings) {
    return write_record(settings, settings_shape);
}

qv::Expected<Settings, std::string> settings_from_json(const json& value) {
    return read_argument_record(value, settings_shape);
}

Result<std::filesystem::path> settings_path(Shell& app) {
    auto folder = app.app_data_dir();
    if (!folder) {
        return tl::unexpected(
            fail_with_log("Dossier de configuration introuvable.", folder.error().text));
    }
    return *folder / "settings.json";
}

Settings load_settings(Shell& app) {
    auto path = settings_path(app);
    if (!path) {
        // settings_path's failure has already gone through fail_with_log; here it only means
        // defaults.
        return {};
    }
    return read_settings_file(*path).value_or(Settings{});
}

Result<void> write_settings(Shell& app, const Settings& settings) {
    auto path = settings_path(app);
    if (!path) {
        return tl::unexpected(std::move(path).error());
    }
    // The parent folder is created before the put-aside step and the write, both of which need it.
    if (const std::error_code error = create_dirs(path->parent_path())) {
        return tl::unexpected(fail_with_log(std::string(write_failed), error.message()));
    }
    // This must come before the write, or the atomic replace would lose the unreadable file's
    // contents. If the rename fails, the function returns here and nothing is written.
    if (auto kept = put_aside_if_unreadable(*path); !kept) {
        return kept;
    }
    if (const std::error_code error = write_file_atomic(*path, dump_pretty(to_json(settings)))) {
        return tl::unexpected(fail_with_log(std::string(write_failed), error.message()));
    }
    return {};
}

Result<std::filesystem::path> game_dir(Shell& app, const Settings& settings) {
    if (settings.game_dir) {
        return std::filesystem::path(*settings.game_dir);
    }
    auto folder = app.app_data_dir();
    if (!folder) {
        return tl::unexpected(
            fail_with_log("Dossier de données introuvable.", folder.error().text));
    }
    return *folder / "game";
}

json get_settings(Shell& app) {
    return to_json(load_settings(app));
}

Result<json> save_settings(Shell& app, Settings settings) {
    // Validation runs before anything is read or written, so a refused save leaves the file
    // untouched.
    if (auto valid = validate(settings); !valid) {
        return tl::unexpected(std::move(valid).error());
    }
    const Settings stored = load_settings(app);
    // These two come from the stored file, whatever the page sent. If that file is unreadable,
    // they are the defaults (both false), and those are written.
    settings.staff_rank = stored.staff_rank;
    settings.import_offered = stored.import_offered;
    if (auto written = write_settings(app, settings); !written) {
        return tl::unexpected(std::move(written).error());
    }
    return to_json(settings);
}

Result<json> set_staff_rank(Shell& app, bool staff) {
    Settings settings = load_settings(app);
    // The file is written only when the value changes. Both paths give JSON null.
    if (settings.staff_rank != staff) {
        settings.staff_rank = staff;
        if (auto written = write_settings(app, settings); !written) {
            return tl::unexpected(std::move(written).error());
        }
    }
    return nullptr;
}

Result<json> mark_import_offered(Shell& app) {
    Settings settings = load_settings(app);
    // Writes once. Later calls find true and return null without writing.
    if (!settings.import_offered) {
        settings.import_offered = true;
        if (auto written = write_settings(app, settings); !written) {
            return tl::unexpected(std::move(written).error());
        }
    }
    return nullptr;
}

json import_prompt_needed(Shell& app) {
    // A JSON bool. It stays true while the file is missing or unreadable, because the default is
    // false.
    return !load_settings(app).import_offered;
}

} // namespace qv::inline core
