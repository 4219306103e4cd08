#include "core/settings.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace qv::inline core {

namespace {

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

tl::expected<std::optional<std::string>, std::string> read_optional_string(const json& value) {
    if (value.is_null()) {
        return std::optional<std::string>{};
    }
    return read_string(value).map([](std::string text) { return std::optional(std::move(text)); });
}

// Reads one member into `field` when present; keeps the first error.
class FieldReader {
  public:
    explicit FieldReader(const json& object) : object_(object) {}

    template <class T, class Read> void read(const char* key, T& field, Read reader) {
        if (error_) {
            return;
        }
        const auto found = object_.find(key);
        if (found == object_.end()) {
            return;
        }
        auto value = reader(*found);
        if (!value) {
            error_ = std::move(value).error();
            return;
        }
        field = std::move(*value);
    }

    const std::optional<std::string>& error() const { return error_; }

  private:
    const json& object_;
    std::optional<std::string> error_;
};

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

CommandError refuse(std::string_view reason) {
    std::string cause = "paramètres refusés : ";
    cause.append(reason);
    return fail_with_log(std::string(reason), cause);
}

bool names_existing_file(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Checks and normalises a save from the page; the first failing check wins.
Result<void> validate(Settings& settings) {
    if (settings.ram_max_mb < ram_max_lowest || settings.ram_max_mb > ram_max_highest) {
        return tl::unexpected(refuse(ram_refused));
    }
    settings.ram_min_mb = settings.ram_min_mb < ram_min_lowest
                              ? ram_min_lowest
                              : std::min(settings.ram_min_mb, settings.ram_max_mb);
    settings.window_width = std::clamp(settings.window_width, width_lowest, width_highest);
    settings.window_height = std::clamp(settings.window_height, height_lowest, height_highest);
    settings.jvm_args = std::string(trim_white_space(settings.jvm_args));
    if (settings.jvm_args.size() > jvm_args_max_bytes) {
        return tl::unexpected(refuse(jvm_args_refused));
    }
    settings.java_path = trimmed_or_none(settings.java_path);
    if (settings.java_path && !names_existing_file(*settings.java_path)) {
        return tl::unexpected(refuse(java_refused));
    }
    settings.game_dir = trimmed_or_none(settings.game_dir);
    if (settings.game_dir && !std::filesystem::path(*settings.game_dir).is_absolute()) {
        return tl::unexpected(refuse(game_dir_refused));
    }
    return {};
}

} // namespace

json to_json(const Settings& settings) {
    json object = json::object();
    object["ramMinMb"] = settings.ram_min_mb;
    object["ramMaxMb"] = settings.ram_max_mb;
    object["jvmArgs"] = settings.jvm_args;
    object["javaPath"] = settings.java_path ? json(*settings.java_path) : json(nullptr);
    object["fullscreen"] = settings.fullscreen;
    object["windowWidth"] = settings.window_width;
    object["windowHeight"] = settings.window_height;
    object["autoConnect"] = settings.auto_connect;
    object["minimizeWhilePlaying"] = settings.minimize_while_playing;
    object["openLogsOnLaunch"] = settings.open_logs_on_launch;
    object["gameDir"] = settings.game_dir ? json(*settings.game_dir) : json(nullptr);
    object["betaChannel"] = settings.beta_channel;
    object["staffRank"] = settings.staff_rank;
    object["personalModsEnabled"] = settings.personal_mods_enabled;
    object["importOffered"] = settings.import_offered;
    return object;
}

tl::expected<Settings, std::string> settings_from_json(const json& value) {
    if (!value.is_object()) {
        return tl::unexpected(std::string("invalid type: ") + value.type_name() +
                              ", expected struct Settings");
    }
    Settings settings;
    FieldReader fields(value);
    fields.read("ramMinMb", settings.ram_min_mb, read_u32);
    fields.read("ramMaxMb", settings.ram_max_mb, read_u32);
    fields.read("jvmArgs", settings.jvm_args, read_string);
    fields.read("javaPath", settings.java_path, read_optional_string);
    fields.read("fullscreen", settings.fullscreen, read_bool);
    fields.read("windowWidth", settings.window_width, read_u32);
    fields.read("windowHeight", settings.window_height, read_u32);
    fields.read("autoConnect", settings.auto_connect, read_bool);
    fields.read("minimizeWhilePlaying", settings.minimize_while_playing, read_bool);
    fields.read("openLogsOnLaunch", settings.open_logs_on_launch, read_bool);
    fields.read("gameDir", settings.game_dir, read_optional_string);
    fields.read("betaChannel", settings.beta_channel, read_bool);
    fields.read("staffRank", settings.staff_rank, read_bool);
    fields.read("personalModsEnabled", settings.personal_mods_enabled, read_bool);
    fields.read("importOffered", settings.import_offered, read_bool);
    if (fields.error()) {
        return tl::unexpected(*fields.error());
    }
    return settings;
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
        return {};
    }
    auto text = read_file(*path);
    if (!text) {
        return {};
    }
    auto parsed = parse_json_strict(*text);
    if (!parsed) {
        return {};
    }
    return settings_from_json(*parsed).value_or(Settings{});
}

Result<void> write_settings(Shell& app, const Settings& settings) {
    auto path = settings_path(app);
    if (!path) {
        return tl::unexpected(std::move(path).error());
    }
    if (const std::error_code error = create_dirs(path->parent_path())) {
        return tl::unexpected(fail_with_log(std::string(write_failed), error.message()));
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
    if (auto valid = validate(settings); !valid) {
        return tl::unexpected(std::move(valid).error());
    }
    const Settings stored = load_settings(app);
    settings.staff_rank = stored.staff_rank;
    settings.import_offered = stored.import_offered;
    if (auto written = write_settings(app, settings); !written) {
        return tl::unexpected(std::move(written).error());
    }
    return to_json(settings);
}

Result<json> set_staff_rank(Shell& app, bool staff) {
    Settings settings = load_settings(app);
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
    if (!settings.import_offered) {
        settings.import_offered = true;
        if (auto written = write_settings(app, settings); !written) {
            return tl::unexpected(std::move(written).error());
        }
    }
    return nullptr;
}

json import_prompt_needed(Shell& app) {
    return !load_settings(app).import_offered;
}

} // namespace qv::core
