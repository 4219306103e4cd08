#include "core/openers.hpp"

#include "core/files.hpp"
#include "core/percent_encoding.hpp"
#include "core/settings.hpp"
#include "core/shell.hpp"

#include <filesystem>

namespace qv::inline core {

namespace {

constexpr std::string_view folder_open_failed = "Impossible d'ouvrir le dossier du jeu.";

} // namespace

std::string file_uri(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    std::string uri = "file://";
    std::string_view rest = absolute.native();
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        percent_encode_append(rest.substr(0, slash), EncodeSet::path_segment, uri);
        if (slash == std::string_view::npos) {
            break;
        }
        uri.push_back('/');
        rest.remove_prefix(slash + 1);
    }
    return uri;
}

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

} // namespace qv::inline core
