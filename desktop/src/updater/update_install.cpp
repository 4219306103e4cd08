#include "updater/update_install.hpp"

#include "build_config.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "core/shell.hpp"
#include "game/game_guard.hpp"
#include "updater/minisign.hpp"
#include "updater/package_file.hpp"
#include "updater/update_marker.hpp"

#include <mutex>
#include <optional>

namespace qv::updater {

namespace {

constexpr std::string_view install_failure_message =
    "La mise à jour a échoué. Réessayez plus tard ; le launcher actuel reste utilisable.";

bool game_busy_now(GameRuntime& runtime) {
    std::lock_guard lock(runtime.mutex);
    return game::is_game_busy(runtime);
}

struct DownloadFailure {
    bool ended = false; // the download was complete: the signature was refused
    std::string cause;
};

// Streams the package into `file`, announcing every piece. Gives the size received.
tl::expected<std::uint64_t, std::string>
download_package(Shell& app, const std::string& url, PackageFile& file, std::uint64_t max_bytes) {
    std::optional<std::uint64_t> total;
    std::uint64_t downloaded = 0;
    std::string refusal;
    const auto on_head = [&](const HttpResponseHead& head) {
        if (!head.is_success()) {
            refusal = "réponse HTTP " + std::to_string(head.status);
            return false;
        }
        total = head.headers.content_length();
        if (total && *total > max_bytes) {
            refusal = "paquet annoncé trop volumineux (" + std::to_string(*total) + " octets)";
            return false;
        }
        return true;
    };
    const auto on_body = [&](std::string_view chunk) {
        downloaded += chunk.size();
        if (downloaded > max_bytes) {
            refusal = "paquet trop volumineux (plus de " + std::to_string(max_bytes) + " octets)";
            return false;
        }
        if (auto written = file.write(chunk); !written) {
            refusal = std::move(written).error();
            return false;
        }
        app.emit_event(update_progress_event, {{"downloaded", downloaded},
                                               {"total", total ? json(*total) : json(nullptr)}});
        return true;
    };
    const auto head = build_http_client().send_streaming(HttpRequest::get(url), on_head, on_body);
    if (!refusal.empty()) {
        return tl::unexpected(refusal);
    }
    if (!head) {
        return tl::unexpected(head.error().text);
    }
    if (total && downloaded != *total) {
        return tl::unexpected("paquet incomplet (" + std::to_string(downloaded) + " octets sur " +
                              std::to_string(*total) + ")");
    }
    return downloaded;
}

// Download and verification: the package ready to take the program's place, or why not.
tl::expected<PackageFile, DownloadFailure> fetch_verified(Shell& app, const UpdaterDir& dir,
                                                          const UpdateOffer& offer,
                                                          const std::filesystem::path& program,
                                                          const InstallSettings& settings) {
    if (program.empty()) {
        return tl::unexpected(DownloadFailure{false, "emplacement du launcher inconnu"});
    }
    auto file = PackageFile::create_beside(program);
    if (!file) {
        return tl::unexpected(DownloadFailure{false, std::move(file).error()});
    }
    const auto size = download_package(app, offer.download_url, *file, settings.max_package_bytes);
    if (!size) {
        return tl::unexpected(DownloadFailure{false, size.error()});
    }
    log_update_line(dir, "téléchargement terminé, vérification de la signature…");
    if (settings.public_key.empty()) {
        return tl::unexpected(
            DownloadFailure{true, "aucune clé de mise à jour dans cette version"});
    }
    if (auto verified = verify_minisign_file(file->path(), offer.signature, settings.public_key);
        !verified) {
        return tl::unexpected(DownloadFailure{true, std::move(verified).error()});
    }
    log_update_line(dir, "signature vérifiée (" + std::to_string(*size) + " octets).");
    return std::move(*file);
}

} // namespace

Result<json> install_launcher_update(Shell& app, PendingUpdate& pending, GameRuntime& runtime) {
    return install_launcher_update_with(app, pending, runtime,
                                        {.public_key = build::update_public_key});
}

Result<json> install_launcher_update_with(Shell& app, PendingUpdate& pending, GameRuntime& runtime,
                                          const InstallSettings& settings) {
    if (game_busy_now(runtime)) {
        return tl::unexpected(fail_with_log(
            "Fermez Minecraft (ou attendez la fin de la préparation) avant de mettre à jour le "
            "launcher.",
            "mise à jour refusée : le jeu est occupé"));
    }
    std::optional<UpdateOffer> offer;
    {
        std::lock_guard lock(pending.mutex);
        offer = pending.update;
    }
    if (!offer) {
        return tl::unexpected(fail_with_log("Aucune mise à jour à installer.",
                                            "install_launcher_update sans mise à jour"));
    }
    const UpdaterDir dir = updater_dir(app);
    const std::string current = app.app_version();
    log_update_line(dir, "installation demandée (" + current + " → " + offer->version + ").");

    const std::filesystem::path program = app.program_file();
    auto package = fetch_verified(app, dir, *offer, program, settings);
    if (!package) {
        const DownloadFailure& failure = package.error();
        append_update_log(dir,
                          std::string("ÉCHEC (") +
                              (failure.ended ? "signature refusée" : "téléchargement interrompu") +
                              ") : " + failure.cause);
        return tl::unexpected(fail_with_log(std::string(install_failure_message), failure.cause));
    }

    // No game operation may start between this check and the new program taking its place.
    std::unique_lock game_lock(runtime.mutex);
    if (game::is_game_busy(runtime)) {
        game_lock.unlock();
        append_update_log(dir, "Abandon : le jeu a démarré pendant le téléchargement.");
        return tl::unexpected(fail_with_log(
            "Le jeu a démarré pendant le téléchargement. Fermez-le puis relancez la mise à jour.",
            "mise à jour abandonnée : le jeu est occupé"));
    }
    if (dir) {
        const Marker marker{
            .from = current, .to = offer->version, .started_at = now_unix_ms(), .reported = false};
        if (const std::error_code error = write_update_marker(*dir, marker)) {
            append_update_log(dir, "marqueur non écrit : " + error.message());
        }
    }
    log_update_line(dir, "lancement de l'installateur.");
    const auto replaced = package->replace(program);
    game_lock.unlock();

    if (!replaced) {
        if (dir) {
            remove_update_marker(*dir);
        }
        append_update_log(dir, "ÉCHEC (installateur non lancé) : " + replaced.error());
        return tl::unexpected(
            fail_with_log(std::string(install_failure_message), replaced.error()));
    }
    log_update_line(dir, "installée, relance du launcher.");
    app.restart(program);
    return json(nullptr);
}

} // namespace qv::updater
