/*
 * Installs a launcher update offered by the last check. It first refuses while the game is busy,
 * when there is no offer, or while another process holds the update claim. Otherwise it downloads
 * the package beside the program and verifies its signature, its release comment and that it runs
 * here. It then takes a game hold, writes the pending marker, replaces the program and asks the
 * shell to restart into it. Failures after the claim also go to update.log; a failed restart puts
 * the previous program back.
 */
#include "updater/update_install.hpp"

#include "build_config.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "core/shell.hpp"
#include "download/fetch_failure_text.hpp"
#include "download/fetch_to_file.hpp"
#include "game/game_guard.hpp"
#include "updater/minisign.hpp"
#include "updater/package_file.hpp"
#include "updater/program_probe.hpp"
#include "updater/release_target.hpp"
#include "updater/update_marker.hpp"
#include "updater/update_state.hpp"

#include <mutex>
#include <optional>

namespace qv::updater {

namespace {

// Shown to the player for a failed download, verification or replacement; the precise cause goes
// only to the logs.
constexpr std::string_view install_failure_message =
    "La mise à jour a échoué. Réessayez plus tard ; le launcher actuel reste utilisable.";

// Takes the runtime's lock only for the check, so a game that starts just afterwards is caught
// later by the hold taken before replacement.
bool game_busy_now(game::GameRuntime& runtime) {
    std::lock_guard lock(runtime.mutex);
    return game::is_game_busy(runtime);
}

// Why the package was not obtained; `ended` picks the label written to update.log, "signature
// refusée" or "téléchargement interrompu".
struct DownloadFailure {
    bool ended = false; // the download was complete: the signature was refused
    std::string cause;
};

// Why the package could not be fetched, for the update's log.
constexpr game::FetchWords package_words{
    .refused = "réponse HTTP {status}",
    .announced_too_large = "paquet annoncé trop volumineux ({bytes} octets)",
    .too_large = "paquet trop volumineux (plus de {cap_size})",
    .incomplete = "paquet incomplet ({bytes} octets)",
    .unsent = "{text}",
    .interrupted = "{text}",
    .file = "écriture de {part} : {text}",
    .digest = "{text}",
};

// Streams the package beside `program`, announcing every piece: sealed under its part name once
// whole and held open from then on, or why not.
qv::Expected<PackageFile, std::string> download_package(Shell& app, const std::string& url,
                                                        const std::filesystem::path& program,
                                                        const InstallSettings& settings) {
    const game::DownloadJob job{.url = url,
                                .destination = program,
                                .executable = true,
                                .max_bytes = settings.max_package_bytes};
    const game::FetchOptions options{
        .part_name = package_part_name(program),
        .on_progress =
            [&app](const game::FetchProgress& progress) {
                app.emit_event(
                    update_progress_event,
                    {{"downloaded", progress.received},
                     {"total", progress.announced ? json(*progress.announced) : json(nullptr)}});
            },
    };
    // The fetch works in the program's own directory under the part name, so the sealed file lies
    // beside the program it is to replace.
    auto fetched = game::fetch_sealed_file(build_http_client(), job, program.parent_path(), options,
                                           settings.download_deadline, settings.download_floor);
    if (fetched) {
        return PackageFile::open(std::move(*fetched));
    }
    return tl::unexpected(game::fetch_failure_text(
        fetched.error(), package_words,
        {.cap = settings.max_package_bytes, .part = program.parent_path() / options.part_name}));
}

// Download and verification: the package, signed for this release and able to run here, ready
// to take the program's place; or why not.
qv::Expected<PackageFile, DownloadFailure> fetch_verified(Shell& app, const UpdaterDir& dir,
                                                          const UpdateOffer& offer,
                                                          const std::filesystem::path& program,
                                                          const InstallSettings& settings) {
    if (program.empty()) {
        return tl::unexpected(DownloadFailure{false, "emplacement du launcher inconnu"});
    }
    auto file = download_package(app, offer.download_url, program, settings);
    if (!file) {
        return tl::unexpected(DownloadFailure{false, std::move(file).error()});
    }
    log_update_line(dir, "téléchargement terminé, vérification de la signature…");
    // Every check after the download reports through this, with ended set, so the log files them
    // all under a refused signature.
    const auto refused = [](std::string cause) {
        return tl::unexpected(DownloadFailure{true, std::move(cause)});
    };
    // The file is sealed and held: what is verified is what is started, and what would run.
    if (settings.public_key.empty()) {
        return refused("aucune clé de mise à jour dans cette version");
    }
    // Verified through the open descriptor rather than by path, so the bytes checked are those
    // later run and put in place; the result is the trusted comment.
    auto comment = verify_minisign_file(file->descriptor(), offer.signature, settings.public_key);
    if (!comment) {
        return refused(std::move(comment).error());
    }
    // The trusted comment must name the offered version, so a valid signature made for another
    // release is refused.
    if (auto named = check_release_comment(*comment, offer.version); !named) {
        return refused(std::move(named).error());
    }
    // Starts the held file itself and waits up to version_answer_timeout for it to answer as the
    // offered version.
    if (auto runs = check_program_runs(file->descriptor(), file->path(), offer.version,
                                       settings.version_answer_timeout);
        !runs) {
        return refused(std::move(runs).error());
    }
    log_update_line(dir, "signature vérifiée (" + std::to_string(file->size()) + " octets).");
    return std::move(*file);
}

// The shell could not start the new program: the one it replaced takes its place again, to be
// started instead. The marker stays: the old program, once started, reports the update as failed.
void put_back_previous_program(const UpdaterDir& dir, const std::filesystem::path& program,
                               const std::string& cause) {
    // Runs as the shell's callback when the new program failed to start; either outcome is
    // appended to update.log with the shell's cause.
    if (auto restored = restore_previous_program(program); !restored) {
        append_update_log(dir, "ÉCHEC (relance) : " + cause +
                                   " ; ancien launcher non remis en place : " + restored.error());
        return;
    }
    append_update_log(dir, "ÉCHEC (relance) : " + cause +
                               " ; ancien launcher remis en place et relancé.");
}

} // namespace

Result<json> install_launcher_update(Shell& app, PendingUpdate& pending,
                                     game::GameRuntime& runtime) {
    // Production settings: the build's update key with every limit left at its default; an empty
    // key makes every install fail at verification.
    return install_launcher_update_with(app, pending, runtime,
                                        {.public_key = build::update_public_key});
}

Result<json> install_launcher_update_with(Shell& app, PendingUpdate& pending,
                                          game::GameRuntime& runtime,
                                          const InstallSettings& settings) {
    // Checked first so nothing is downloaded while the game is busy; the hold taken after the
    // download checks again.
    if (game_busy_now(runtime)) {
        return tl::unexpected(fail_with_log(
            "Fermez Minecraft (ou attendez la fin de la préparation) avant de mettre à jour le "
            "launcher.",
            "mise à jour refusée : le jeu est occupé"));
    }
    std::optional<UpdateOffer> offer;
    {
        std::lock_guard lock(pending.mutex);
        // Copied out under the lock, so pending.mutex is not held through the download and a later
        // change to the offer does not affect this install.
        offer = pending.update;
    }
    if (!offer) {
        return tl::unexpected(fail_with_log("Aucune mise à jour à installer.",
                                            "install_launcher_update sans mise à jour"));
    }
    const std::filesystem::path program = app.program_file();
    // Refused before anything is written: the update under way keeps its files and its log.
    const std::optional<UpdateUnderWay> under_way = UpdateUnderWay::claim(program);
    // The claim lives in under_way until this function returns, covering download, marker and
    // replacement.
    if (!under_way) {
        return tl::unexpected(
            fail_with_log("Une mise à jour du launcher est déjà en cours dans une autre fenêtre. "
                          "Attendez qu'elle se termine, puis relancez le launcher.",
                          "mise à jour refusée : une autre mise à jour est en cours"));
    }
    // Empty when the app has no data directory; update.log writes are then skipped, and so is the
    // marker.
    const UpdaterDir dir = updater_dir(app);
    const std::string current = app.app_version();
    log_update_line(dir, "installation demandée (" + current + " → " + offer->version + ").");

    auto package = fetch_verified(app, dir, *offer, program, settings);
    if (!package) {
        const DownloadFailure& failure = package.error();
        // With no update key, for example, the line reads "ÉCHEC (signature refusée) : aucune clé
        // de mise à jour dans cette version"; every refused check shares that label.
        append_update_log(dir,
                          std::string("ÉCHEC (") +
                              (failure.ended ? "signature refusée" : "téléchargement interrompu") +
                              ") : " + failure.cause);
        return tl::unexpected(fail_with_log(std::string(install_failure_message), failure.cause));
    }

    // No game operation may start between this check and the new program taking its place.
    std::optional<game::GameHold> hold = game::GameHold::for_launcher_update(runtime);
    // Empty when a game operation began during the download; nothing has touched the program yet,
    // so aborting leaves it as it was.
    if (!hold) {
        append_update_log(dir, "Abandon : le jeu a démarré pendant le téléchargement.");
        return tl::unexpected(fail_with_log(
            "Le jeu a démarré pendant le téléchargement. Fermez-le puis relancez la mise à jour.",
            "mise à jour abandonnée : le jeu est occupé"));
    }
    if (dir) {
        const Marker marker{
            .from = current, .to = offer->version, .started_at = now_unix_ms(), .reported = false};
        // A marker that cannot be written is only logged; the install goes on without it.
        if (const std::error_code error = write_update_marker(*dir, marker)) {
            append_update_log(dir, "marqueur non écrit : " + error.message());
        }
    }
    log_update_line(dir, "lancement de l'installateur.");
    // Puts the verified, still-held package in the program's place; on error the result carries
    // the text that is logged and returned.
    const auto replaced = package->replace(program);
    // Released as soon as the replacement is done or has failed, so the game is free again on
    // either path.
    hold.reset();

    if (!replaced) {
        if (dir) {
            // Nothing was replaced, so no update is pending and the marker must not make the next
            // start report a failure.
            remove_update_marker(*dir);
        }
        append_update_log(dir, "ÉCHEC (installateur non lancé) : " + replaced.error());
        return tl::unexpected(
            fail_with_log(std::string(install_failure_message), replaced.error()));
    }
    log_update_line(dir, "installée, relance du launcher.");
    // dir and program are captured by value so the callback keeps its own copies; on this path the
    // marker written above stays on disk.
    app.restart(program, [dir, program](const std::string& cause) {
        put_back_previous_program(dir, program, cause);
    });
    return json(nullptr);
}

} // namespace qv::updater
