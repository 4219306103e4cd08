/*
 * Hands the URI to GIO's default-handler launch with no launch context, and turns its GError into
 * a ShellError, with a fixed message when GIO fails without one.
 */
#include "shell/opener.hpp"

#include <gio/gio.h>
#include <string>

namespace qv::shell {

ShellResult<void> open_with_default_handler(std::string_view uri) {
    const std::string text(uri);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        ShellError failure{error != nullptr ? error->message : "aucune application par défaut"};
        g_clear_error(&error);
        return tl::unexpected(std::move(failure));
    }
    return {};
}

} // namespace qv::shell
