/*
 * Lets the member choose one local picture and uploads it for an article. The order matters: the
 * token is taken first so no dialog opens without a session, then the dialog, then a size check
 * from the file system before any read, then a read capped at largest_article_image. The raw bytes
 * go out with admin_request and the token already taken, and the reply's "path" is joined to the
 * API base.
 */
#include "admin/article_image.hpp"

#include "admin/admin_request.hpp"
#include "core/files.hpp"
#include "portal/portal_request.hpp"

#include <string>
#include <system_error>
#include <utility>

namespace qv::admin {

namespace {

// The upload endpoint; it is also the path named in the logged cause when the reply lacks a path.
constexpr std::string_view upload_path = "/articles/images";

// The member sees one fixed text; the cause is only logged.
CommandError unreadable(std::string_view cause) {
    return fail_with_log("Fichier illisible.", cause);
}

} // namespace

FileDialogRequest article_image_dialog() {
    FileDialogRequest request;
    request.filters.push_back({"Images", {"png", "jpg", "jpeg", "gif", "webp"}});
    return request;
}

Result<json> pick_article_image(Shell& app, const AuthConfig& config, SessionState& session) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    // An error means the dialog could not open, an empty optional means it was cancelled, and a
    // value holds the chosen paths.
    auto picked = app.pick_files(article_image_dialog());
    if (!picked) {
        return tl::unexpected(
            fail_with_log("Impossible d'ouvrir le sélecteur de fichiers.", picked.error().text));
    }
    if (!*picked) {
        return json(nullptr);
    }
    // The dialog leaves out what has no local path (a remote location), so an accepted dialog
    // can come back empty.
    if ((*picked)->empty()) {
        return tl::unexpected(unreadable("le fichier choisi n'est pas un fichier local"));
    }
    // Only the first chosen file is used.
    const fs::path& file = (*picked)->front();

    std::error_code error;
    // The size is read first so an oversized file is refused with its byte count without being
    // read; the read below keeps its own cap of the same size.
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) {
        return tl::unexpected(unreadable(error.message()));
    }
    // Exactly 8,388,608 bytes is accepted; 8,388,609 is refused.
    if (size > largest_article_image) {
        return tl::unexpected(fail_with_log("Image trop lourde (8 Mo au maximum).",
                                            std::to_string(size) + " octets"));
    }
    auto bytes = read_regular_file(file, largest_article_image, LinkRule::follow);
    if (!bytes) {
        return tl::unexpected(unreadable(bytes.error().message()));
    }

    // The upload reuses the token taken before the dialog rather than calling staff_request.
    auto reply = admin_request(config, *token, HttpMethod::post, upload_path, {},
                               AdminBody::of_bytes(std::move(*bytes)));
    if (!reply) {
        return reply;
    }
    if (reply->is_object()) {
        if (const auto path = reply->find("path"); path != reply->end() && path->is_string()) {
            // The reply's "path" text is appended to the API base as it stands.
            return json(portal::api_base(config) + path->get<std::string>());
        }
    }
    // A reply without a string "path" fails the command even though the upload itself went
    // through.
    return tl::unexpected(fail_with_log("Réponse du serveur inattendue.",
                                        std::string(upload_path) + " : chemin absent"));
}

} // namespace qv::admin
