/*
 * Fetches the modpack reply for the chosen channel and falls back to that channel's cached copy
 * when no usable reply comes. fetch turns the HTTP result into a status, a body and a failure
 * text. load_modpack chooses between the fresh text and the cached one, verifies the signature of
 * whichever it uses, then validates the manifest. The cache is written only after a fresh reply
 * has verified.
 */
#include "install/modpack_loading.hpp"

#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/http.hpp"

#include <optional>
#include <string>

namespace qv::game {

namespace {

// The reply as the loading reads it: a status with its body, or the cause of no reply.
struct ModpackReply {
    // Empty when no status line arrived; failure then holds the cause.
    std::optional<int> status;
    std::string body;
    std::string failure;
};

ModpackReply fetch(std::string_view api_base, std::string_view access_token, bool beta) {
    HttpRequest request =
        HttpRequest::get(std::string(api_base) + (beta ? "/modpack?channel=beta" : "/modpack"));
    request.bearer_token = std::string(access_token);
    ModpackReply reply;
    // The status is taken from the head, so it is kept even when reading the body fails
    // afterwards.
    auto response = build_http_client().send(request, [&reply](const HttpResponseHead& received) {
        reply.status = received.status;
        return true;
    });
    if (response) {
        reply.body = std::move(response->body);
    } else {
        // A body cut short or too long after the status line counts as an empty body.
        reply.failure = std::move(response.error().text);
    }
    return reply;
}

} // namespace

std::filesystem::path modpack_cache_file(const std::filesystem::path& game_dir, bool beta) {
    return game_dir / "cache" / (beta ? "modpack-beta.json" : "modpack.json");
}

Result<Modpack> load_modpack(std::string_view api_base, std::string_view access_token,
                             const std::filesystem::path& game_dir, bool beta,
                             std::string_view public_key) {
    const std::filesystem::path cache = modpack_cache_file(game_dir, beta);
    const ModpackReply reply = fetch(api_base, access_token, beta);

    std::string cause;
    // Four cases: no status gives the network cause; 404 means nothing is published, and the cache
    // is not tried; any other non-2xx status gives a cause such as "HTTP " + status_text(503); a
    // 2xx status leaves the cause empty.
    if (!reply.status) {
        cause = reply.failure;
    } else if (*reply.status == 404) {
        return tl::unexpected(
            command_error(CommandErrorKind::operation_failed,
                          "Le jeu n'est pas encore disponible : aucun modpack n'a été publié."));
    } else if (!is_success_status(*reply.status)) {
        cause = "HTTP " + status_text(*reply.status);
    }

    Result<Modpack> modpack;
    // A fresh reply that fails verification is returned as an error at once and never falls back
    // to the cache.
    if (reply.status && is_success_status(*reply.status)) {
        modpack = verify_modpack_envelope(reply.body, public_key);
        if (!modpack) {
            return modpack;
        }
        // The cache is a convenience: a failure to keep it never stops the loading.
        static_cast<void>(write_file_atomic_beneath(game_dir, cache, reply.body));
    } else {
        // The cached file is read with the same size cap as a reply body, and a link in its place
        // is refused.
        const auto cached = read_regular_file(cache, max_reply_body_bytes, LinkRule::refuse);
        if (!cached) {
            return tl::unexpected(
                fail_with_log("Impossible de joindre le serveur Quorvel. Vérifiez votre connexion.",
                              "GET /modpack : " + cause));
        }
        write_console_line("[jeu] modpack : API injoignable (", cause + "), copie locale utilisée");
        // The cached copy goes through the same signature check as a fresh reply before it is
        // used.
        modpack = verify_modpack_envelope(*cached, public_key);
        if (!modpack) {
            return modpack;
        }
    }
    // Validation runs on both paths, whether the text came fresh or from the cache.
    if (auto valid = validate_modpack(*modpack); !valid) {
        return tl::unexpected(std::move(valid).error());
    }
    return modpack;
}

} // namespace qv::game
