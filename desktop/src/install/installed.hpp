#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv::game {

// What the last successful install brought: <game>/installed.json.
struct Installed {
    std::uint32_t revision = 0;
    std::optional<std::string> version;
    std::string minecraft_version;

    bool operator==(const Installed&) const = default;
};

std::filesystem::path installed_path(const std::filesystem::path& game_dir);

// Two-space indented JSON, keys "revision", "version" (null when absent), "minecraftVersion", with
// no line end after the closing brace.
std::string installed_json_text(const Installed& installed);

// Strict reading; keys it does not name are skipped. The error text names the fault.
qv::Expected<Installed, std::string> read_installed(std::string_view text);

// Creates the game folder when needed, then replaces installed.json atomically, so a status read
// meanwhile sees the previous install or this one.
[[nodiscard]] std::error_code write_installed(const std::filesystem::path& game_dir,
                                              const Installed& installed);

} // namespace qv::game
