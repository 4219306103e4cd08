/*
 * Builds the argument list that follows the Java executable when the game is launched.
 * build_java_command_line drives it. It computes the feature flags and placeholder values once and
 * lays out the line in this order: memory limits, the player's or the version's own JVM options,
 * the launcher's properties, the optional mods and logging arguments, the version's JVM arguments,
 * the main class, the game arguments and an optional "--fullscreen". It then drops every "--flag"
 * whose value came out empty. expand_arguments and substitute_placeholders serve each argument
 * list the version provides, so all of them see the same features and placeholders.
 */
#include "launch/java_command_line.hpp"

#include "core/percent_encoding.hpp"
#include "core/text.hpp"
#include "mods/personal_mods.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

namespace qv::game {

namespace {

// Every path that reaches the command line goes through here, so each one is the native bytes
// decoded as UTF-8 with losses.
std::string path_text(const std::filesystem::path& path) {
    return decode_utf8_lossy(path.native());
}

// Builds one "-D<key>=<value>" argument with nothing quoted or escaped, because each element
// reaches the process on its own; ("fabric.addMods", "/g/mods") gives "-Dfabric.addMods=/g/mods".
std::string system_property(std::string_view key, std::string_view value) {
    std::string property = "-D";
    property.append(key);
    property += '=';
    property.append(value);
    return property;
}

// Scans left to right and resumes after each match, so inserted text is never searched again;
// ("a${path}b", "${path}", "/x") gives "a/xb".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos;
         found = text.find(from, start)) {
        out.append(text.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// Matches the initial and maximum heap options, which the line already sets from the settings.
bool is_memory_limit(std::string_view argument) {
    return argument.starts_with("-Xms") || argument.starts_with("-Xmx");
}

// Takes the list by value and moves its strings onto the end of `line`.
void append(std::vector<std::string>& line, std::vector<std::string> arguments) {
    line.insert(line.end(), std::make_move_iterator(arguments.begin()),
                std::make_move_iterator(arguments.end()));
}

} // namespace

// Quick play needs both auto-connect and at least one kept server: auto-connect with 0 servers
// turns both quick-play features off. Any windowed launch counts as a custom resolution.
FeatureMap build_launch_features(const Settings& settings, std::size_t kept_servers) {
    const bool quick_play = settings.auto_connect && kept_servers > 0;
    return {{"has_custom_resolution", !settings.fullscreen},
            {"has_quick_plays_support", quick_play},
            {"is_quick_play_multiplayer", quick_play}};
}

// game_directory is the "instance" subfolder, while assets and libraries sit directly under
// game_dir. quickPlayMultiplayer is the first kept server's address or empty, and an empty value
// later lets drop_flags_without_value remove its flag.
PlaceholderMap build_launch_placeholders(const LaunchPlan& plan, const std::vector<Server>& kept,
                                         std::string_view launcher_version) {
    const GameFiles& files = plan.files;
    std::string uuid = plan.player.uuid;
    // The version's arguments get the UUID with its dashes removed.
    std::erase(uuid, '-');
    const std::filesystem::path instance = files.game_dir / "instance";
    std::vector<std::string> classpath;
    classpath.reserve(files.classpath.size());
    for (const auto& entry : files.classpath) {
        classpath.push_back(path_text(entry));
    }
    return {
        {"auth_player_name", plan.player.username},
        {"auth_uuid", std::move(uuid)},
        {"auth_access_token", plan.access_token},
        {"auth_xuid", ""},
        {"clientid", ""},
        {"user_type", "msa"},
        {"version_name", files.version_id},
        {"version_type", files.version_type},
        {"game_directory", path_text(instance)},
        {"assets_root", path_text(files.game_dir / "assets")},
        {"assets_index_name", files.asset_index_id},
        {"natives_directory", path_text(files.natives_dir)},
        {"launcher_name", "QuorvelPortal"},
        {"launcher_version", std::string(launcher_version)},
        {"classpath", join_texts(classpath, ":")},
        {"classpath_separator", ":"},
        {"library_directory", path_text(files.game_dir / "libraries")},
        {"resolution_width", std::to_string(plan.settings.window_width)},
        {"resolution_height", std::to_string(plan.settings.window_height)},
        {"quickPlayMultiplayer", kept.empty() ? std::string() : kept.front().address},
        {"quickPlayPath", path_text(instance / "quickPlay" / "multiplayer.json")},
    };
}

std::vector<std::string>
build_java_command_line(const LaunchPlan& plan, const std::vector<Server>& kept,
                        const std::optional<std::filesystem::path>& device_key_file,
                        const std::optional<std::string>& certificate,
                        std::string_view launcher_version) {
    const Settings& settings = plan.settings;
    const GameFiles& files = plan.files;
    const FeatureMap features = build_launch_features(settings, kept.size());
    const PlaceholderMap placeholders = build_launch_placeholders(plan, kept, launcher_version);

    std::vector<std::string> line;
    // The settings' memory limits always come first, ahead of any JVM option.
    line.push_back("-Xms" + std::to_string(settings.ram_min_mb) + "M");
    line.push_back("-Xmx" + std::to_string(settings.ram_max_mb) + "M");
    // A non-empty jvm_args text replaces the version's default user JVM arguments entirely; the
    // defaults are used only when it is empty.
    if (!settings.jvm_args.empty()) {
        append(line, split_jvm_args(settings.jvm_args));
    } else {
        // The settings' own limits stand; the version's defaults bring only its other options.
        std::vector<std::string> defaults =
            expand_arguments(files.default_user_jvm_arguments, features, placeholders);
        std::erase_if(defaults, is_memory_limit);
        append(line, std::move(defaults));
    }
    // Both server properties list the same servers in the same order, keyed by id.
    if (!kept.empty()) {
        line.push_back(system_property("quorvel.servers", servers_property_value(kept)));
        line.push_back(system_property("quorvel.servers.names", server_names_property_value(kept)));
    }
    if (auto mods = fabric_add_mods_arg(files.game_dir, settings.staff_rank,
                                        settings.personal_mods_enabled)) {
        line.push_back(std::move(*mods));
    }
    if (certificate && device_key_file) {
        line.push_back(system_property("quorvel.device.cert", *certificate));
        line.push_back(system_property("quorvel.device.keyfile", path_text(*device_key_file)));
    }
    // "${path}" is replaced here rather than by substitute_placeholders, because the placeholder
    // map has no "path" entry.
    if (files.logging) {
        line.push_back(
            replace_all(files.logging->argument, "${path}", path_text(files.logging->path)));
    }
    append(line, expand_arguments(files.jvm_arguments, features, placeholders));
    // The main class divides the JVM's options from the arguments passed to the game itself.
    line.push_back(files.main_class);
    append(line, expand_arguments(files.game_arguments, features, placeholders));
    if (settings.fullscreen) {
        line.emplace_back("--fullscreen");
    }
    // This runs last so it also catches flags emptied by placeholders, such as quick play without
    // a kept server.
    return drop_flags_without_value(std::move(line));
}

// For example, `-Da="x y"  -Xss1M` gives `-Da=x y` and `-Xss1M`.
std::vector<std::string> split_jvm_args(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    // Tells an empty quoted token apart from no token: a quote sets it, which is how "" yields one
    // empty argument.
    bool started = false;
    bool quoted = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            quoted = !quoted;
            started = true;
            ++pos;
            continue;
        }
        // Inside quotes white space is not even looked for, so it stays in the token.
        const std::size_t white = quoted ? 0 : white_space_length_at(text, pos);
        if (white > 0) {
            if (started) {
                tokens.push_back(std::move(token));
                // Clearing puts the moved-from string back into a known empty state before it is
                // reused.
                token.clear();
                started = false;
            }
            pos += white;
            continue;
        }
        // Byte by byte: no White_Space character and no quote starts inside another character.
        token += text[pos];
        started = true;
        ++pos;
    }
    if (started) {
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Order is kept. A conditional argument keeps all its values or none, as rules_allow decides with
// the launch features.
std::vector<std::string> expand_arguments(const std::vector<Argument>& arguments,
                                          const FeatureMap& features,
                                          const PlaceholderMap& placeholders) {
    std::vector<std::string> expanded;
    for (const Argument& argument : arguments) {
        if (const auto* plain = std::get_if<std::string>(&argument)) {
            expanded.push_back(substitute_placeholders(*plain, placeholders));
            continue;
        }
        const auto& conditional = std::get<ConditionalArgument>(argument);
        if (rules_allow(conditional.rules, features)) {
            for (const std::string& value : conditional.values) {
                expanded.push_back(substitute_placeholders(value, placeholders));
            }
        }
    }
    return expanded;
}

// For example, "--width ${resolution_width}" with 854 gives "--width 854", and "a${b" stays "a${b"
// because no "}" follows.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& placeholders) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find("${", pos);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos) {
            break;
        }
        out.append(text.substr(pos, open - pos));
        // Text between the braces is looked up without trimming, so "${ x}" is a different name
        // from "${x}".
        const auto value = placeholders.find(text.substr(open + 2, close - open - 2));
        if (value != placeholders.end()) {
            out.append(value->second);
        }
        // Scanning resumes in `text` after the brace, so an inserted value is never scanned for
        // placeholders.
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// Reads the folder listing on every call. A folder holding only disabled mods gives no argument.
std::optional<std::string> fabric_add_mods_arg(const std::filesystem::path& game_dir,
                                               bool staff_rank, bool personal_mods_enabled) {
    if (!staff_rank || !personal_mods_enabled) {
        return std::nullopt;
    }
    const std::filesystem::path folder = personal_mods_dir(game_dir);
    const std::vector<PersonalMod> mods = read_personal_mods_dir(folder);
    if (std::ranges::none_of(mods, &PersonalMod::enabled)) {
        return std::nullopt;
    }
    return system_property("fabric.addMods", path_text(folder));
}

// ["--quickPlayMultiplayer", "", "--width", "854"] gives ["--width", "854"]. An empty argument
// after a single-dash option or a plain value is kept.
std::vector<std::string> drop_flags_without_value(std::vector<std::string> arguments) {
    std::vector<std::string> kept;
    kept.reserve(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].starts_with("--") && i + 1 < arguments.size() &&
            arguments[i + 1].empty()) {
            ++i;
            continue;
        }
        kept.push_back(std::move(arguments[i]));
    }
    return kept;
}

// Ids and addresses go in unencoded; only the names property encodes its values.
std::string servers_property_value(const std::vector<Server>& kept) {
    std::vector<std::string> entries;
    entries.reserve(kept.size());
    for (const Server& server : kept) {
        entries.push_back(server.id + '=' + server.address);
    }
    return join_texts(entries, ",");
}

// Names are percent-encoded so a ":" or "," inside a name cannot break the list: "A, B" becomes
// "A%2C%20B".
std::string server_names_property_value(const std::vector<Server>& kept) {
    std::vector<std::string> entries;
    entries.reserve(kept.size());
    for (const Server& server : kept) {
        entries.push_back(server.id + ':' + encode_server_name(server.name));
    }
    return join_texts(entries, ",");
}

std::string encode_server_name(std::string_view name) {
    std::string encoded;
    percent_encode_append(name, EncodeSet::unreserved, encoded);
    return encoded;
}

} // namespace qv::game
