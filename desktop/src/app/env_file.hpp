#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::app {

// A variable's value when it is set and holds valid UTF-8; anything else counts as absent.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
using EnvSetter = std::function<void(const std::string& name, const std::string& value)>;

struct EnvironmentAccess {
    EnvLookup get;
    EnvSetter set;
};

// The process environment (getenv/setenv).
std::optional<std::string> env_var_text(const std::string& name);
EnvironmentAccess process_environment();

// The first regular file named .env in `start` or a folder above it; a folder of that name is
// passed over. Nothing when none is found or the search meets an error other than a missing entry.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

// The longest value a setting may have, once its substitutions are made: chained substitutions
// ("B=$A$A", "C=$B$B"...) would otherwise double it on each line.
inline constexpr std::size_t max_env_value_size = 64 * 1024;

// Applies the settings of an .env file's text, line by line. A variable that `env` already holds
// keeps its value, so of a key written twice the first occurrence wins. The first line that
// cannot be read or parsed, or whose value is longer than max_env_value_size, ends the reading
// silently; the lines before it stay applied.
void apply_env_text(std::string_view text, const EnvironmentAccess& env);

// The largest .env file read: it holds a few settings, and a larger one is left unread.
inline constexpr std::uint64_t max_env_file_bytes = 1024 * 1024;

// Finds the .env file from `start` upward and applies it; a missing or unreadable file changes
// nothing, and so does one that is not a regular file by the time it is opened or is larger than
// max_env_file_bytes. A link to a file is followed, as the search follows it. Nothing is ever
// reported.
void load_env_file(const std::filesystem::path& start, const EnvironmentAccess& env);

// The same from the working folder into the process environment.
void load_env_file();

} // namespace qv::app
