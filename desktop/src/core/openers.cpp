#include "core/openers.hpp"

#include "core/files.hpp"
#include "core/settings.hpp"
#include "shell/shell.hpp"

#include <filesystem>

namespace qv {

namespace {

constexpr std::string_view folder_open_failed = "Impossible d'ouvrir le dossier du jeu.";

bool is_uri_path_byte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
           byte == '~' || byte == '/';
}

// file:// followed by the absolute path, each byte outside the unreserved set and "/" written as
// %XX, so that spaces, "#", "?" and "%" in folder names reach the file manager as they are.
std::string file_uri(const std::filesystem::path& folder) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    std::string uri = "file://";
    for (const char c : absolute.native()) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_uri_path_byte(byte)) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(hex[byte >> 4]);
            uri.push_back(hex[byte & 0x0F]);
        }
    }
    return uri;
}

} // namespace

Result<json> open_external(Shell& app, std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        std::string detail = "lien refusé: ";
        detail.append(url);
        return tl::unexpected(invalid_session_error(detail));
    }
    if (auto opened = app.open_with_default(url); !opened) {
        return tl::unexpected(network_error("ouverture du navigateur: " + opened.error().text));
    }
    return nullptr;
}

Result<json> open_game_folder(Shell& app, bool logs) {
    auto folder = game_dir(app, load_settings(app));
    if (!folder) {
        return tl::unexpected(std::move(folder).error());
    }
    std::filesystem::path target = logs ? *folder / "instance" / "logs" : *folder;
    std::error_code error;
    if (!std::filesystem::exists(target, error)) {
        target = *folder;
    }
    if (const std::error_code created = create_dirs(target)) {
        return tl::unexpected(fail_with_log(std::string(folder_open_failed), created.message()));
    }
    if (auto opened = app.open_with_default(file_uri(target)); !opened) {
        return tl::unexpected(fail_with_log(std::string(folder_open_failed), opened.error().text));
    }
    return nullptr;
}

} // namespace qv
