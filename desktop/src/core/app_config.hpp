#pragma once

#include <string_view>
#include <vector>

namespace qv::inline core {

struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool centered = false;
};

// The application configuration compiled into the executable; nothing of it is read from disk.
struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    WindowConfig main_window;
    std::vector<std::string_view> deep_link_schemes;
    std::string_view updater_pubkey;
};

AppConfig build_app_config();

// The command-line option with which the program prints its version text and a line feed, then
// exits at once: no window, no file, no bus. A launcher update runs the new program with it before
// it takes the running one's place.
inline constexpr std::string_view version_option = "--version";

} // namespace qv::inline core
