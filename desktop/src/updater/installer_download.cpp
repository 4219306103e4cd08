#include "updater/installer_download.hpp"

#include "core/http.hpp"
#include "core/shell.hpp"
#include "updater/update_marker.hpp"

#include <optional>
#include <string>

namespace qv::updater {

namespace {

constexpr std::string_view open_failure_message =
    "Impossible d'ouvrir le téléchargement. Réessayez plus tard.";
constexpr std::size_t max_listing_bytes = 1024 * 1024;

CommandError open_failure(std::string_view cause) {
    return fail_with_log(std::string(open_failure_message), cause);
}

// The url of the first package entry, when it is one the launcher may open.
std::optional<std::string> installer_url(const json& listing, std::string_view api_base_url) {
    const auto files = listing.find("files");
    if (!listing.is_object() || files == listing.end() || !files->is_array()) {
        return std::nullopt;
    }
    for (const json& entry : *files) {
        if (!entry.is_object()) {
            continue;
        }
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string() ||
            !name->get_ref<const std::string&>().ends_with(installer_suffix)) {
            continue;
        }
        const auto url = entry.find("url");
        if (url == entry.end() || !url->is_string() ||
            !url->get_ref<const std::string&>().starts_with(std::string(api_base_url) + "/")) {
            return std::nullopt;
        }
        return url->get<std::string>();
    }
    return std::nullopt;
}

} // namespace

Result<json> open_launcher_installer(Shell& app, const AuthConfig& config) {
    const UpdaterDir dir = updater_dir(app);
    const auto response = build_http_client().send(
        HttpRequest::get(config.api_base_url + "/launcher/latest"), {}, max_listing_bytes);
    if (!response) {
        return tl::unexpected(open_failure(response.error().text));
    }
    if (!response->is_success()) {
        return tl::unexpected(open_failure("réponse HTTP " + std::to_string(response->status) +
                                           " de /launcher/latest"));
    }
    const auto listing = parse_json_strict(response->body);
    if (!listing) {
        return tl::unexpected(open_failure("liste des fichiers illisible : " + listing.error()));
    }
    const auto url = installer_url(*listing, config.api_base_url);
    if (!url) {
        return tl::unexpected(open_failure("installateur " + std::string(installer_suffix) +
                                           " absent de la dernière version"));
    }
    append_update_log(dir, "ouverture du téléchargement de l'installateur (" +
                               std::string(installer_suffix) + ").");
    if (const auto opened = app.open_with_default(*url); !opened) {
        return tl::unexpected(open_failure(opened.error().text));
    }
    return json(nullptr);
}

} // namespace qv::updater
