#pragma once

#include "core/settings.hpp"
#include "install/install_pipeline.hpp"
#include "install/publisher_metadata.hpp"
#include "install/version_rules.hpp"
#include "launch/servers.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// The values of the ${name} placeholders in the version's arguments.
using PlaceholderMap = std::map<std::string, std::string, std::less<>>;

// "has_custom_resolution", "has_quick_plays_support" and "is_quick_play_multiplayer": quick play
// joins the first kept server when the player asked to auto-connect.
FeatureMap build_launch_features(const Settings& settings, std::size_t kept_servers);

// The 21 placeholders a version's arguments may use. Paths become text lossily.
PlaceholderMap build_launch_placeholders(const LaunchPlan& plan, const std::vector<Server>& kept,
                                         std::string_view launcher_version);

// Everything after the Java executable, one element per argument: nothing is quoted or split
// again. The device's two properties go in only when both the key file and the certificate do.
std::vector<std::string>
build_java_command_line(const LaunchPlan& plan, const std::vector<Server>& kept,
                        const std::optional<std::filesystem::path>& device_key_file,
                        const std::optional<std::string>& certificate,
                        std::string_view launcher_version);

// The player's own JVM options as arguments: Unicode white space outside double quotes separates
// them, the quotes are dropped, an unclosed quote runs to the end, and a backslash is an ordinary
// character. "" alone gives one empty argument.
std::vector<std::string> split_jvm_args(std::string_view text);

// The plain arguments and those whose rules allow them with `features`, placeholders filled.
std::vector<std::string> expand_arguments(const std::vector<Argument>& arguments,
                                          const FeatureMap& features,
                                          const PlaceholderMap& placeholders);

// Replaces each ${name} by its value, an unknown name by nothing; values are not read again, and
// a "${" without a closing "}" stays as it is.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& placeholders);

// "-Dfabric.addMods=<personal-mods folder>" when a staff player who keeps personal mods on has at
// least one enabled there.
std::optional<std::string> fabric_add_mods_arg(const std::filesystem::path& game_dir,
                                               bool staff_rank, bool personal_mods_enabled);

// Drops each "--flag" directly followed by an empty argument, together with that argument.
std::vector<std::string> drop_flags_without_value(std::vector<std::string> arguments);

// "id=address,...": the value of the "quorvel.servers" property.
std::string servers_property_value(const std::vector<Server>& kept);
// "id:encoded name,...": the value of the "quorvel.servers.names" property.
std::string server_names_property_value(const std::vector<Server>& kept);
// Every byte of the name but ASCII letters, digits, "-", "_", "." and "~" written "%XX".
std::string encode_server_name(std::string_view name);

} // namespace qv::game
