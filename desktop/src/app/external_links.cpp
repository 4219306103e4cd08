#include "app/external_links.hpp"

#include "core/shell.hpp"

#include <string>

namespace qv::app {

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

} // namespace qv::app
