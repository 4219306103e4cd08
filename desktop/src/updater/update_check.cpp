/*
 * Asks the community API whether a newer launcher exists and turns its answer into the JSON the
 * page shows. check_launcher_update_with builds the endpoint from the API base, the processor and
 * the current version. ask_endpoint sends the GET and reads a strict release record, and offer_of
 * keeps it only when its version is newer and its address is https. What was found goes into the
 * shared PendingUpdate under its mutex, and the update log notes a version only when it differs
 * from the one pending.
 */
#include "updater/update_check.hpp"

#include "build_config.hpp"
#include "core/http.hpp"
#include "core/percent_encoding.hpp"
#include "core/record_reader.hpp"
#include "core/semantic_version.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "updater/release_target.hpp"
#include "updater/update_marker.hpp"
#include "updater/update_state.hpp"

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>

namespace qv::updater {

namespace {

constexpr std::string_view check_failure_message = "Impossible de chercher une mise à jour.";
// 204 means no update is offered; any status but 204 or 200 is a failure.
constexpr int no_content_status = 204;
constexpr int ok_status = 200;

// The release description of the update endpoint.
struct ReleaseDescription {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

// A record without version, url or signature is refused by read_shaped; notes and pub_date may be
// absent.
constexpr auto release_shape = record_shape<ReleaseDescription>(
    "struct ReleaseDescription",
    required_member("version", &ReleaseDescription::version, read_string),
    optional_member("notes", &ReleaseDescription::notes, read_string),
    optional_member("pub_date", &ReleaseDescription::pub_date, read_string),
    required_member("url", &ReleaseDescription::url, read_string),
    required_member("signature", &ReleaseDescription::signature, read_string));

using Failure = tl::unexpected<std::string>;

// The update the description offers to a launcher at `current`, or nothing when it is not newer.
qv::Expected<std::optional<UpdateOffer>, std::string> offer_of(const ReleaseDescription& release,
                                                               std::string_view current) {
    const auto offered = parse_semantic_version(release.version);
    if (!offered) {
        return Failure("version proposée illisible : " + release.version);
    }
    const auto running = parse_semantic_version(current);
    if (!running) {
        return Failure("version en cours illisible : " + std::string(current));
    }
    // An equal or older version offers nothing, so 1.13.0 offered to a running 1.13.0 gives no
    // update; the package address is checked only past this point.
    if (*offered <= *running) {
        return std::nullopt;
    }
    const auto url = parse_url(release.url);
    // An unreadable address or any scheme but https is a failure rather than no update.
    if (!url || url->scheme != "https") {
        return Failure("adresse du paquet refusée (https attendu) : " + release.url);
    }
    // Notes that are only white space count as none, so the page gets null rather than blank text.
    std::optional<std::string> notes = release.notes;
    if (notes && trim_white_space(*notes).empty()) {
        notes.reset();
    }
    return UpdateOffer{.version = release.version,
                       .notes = std::move(notes),
                       .download_url = url->href(),
                       .signature = release.signature};
}

qv::Expected<std::optional<UpdateOffer>, std::string> ask_endpoint(std::string_view endpoint,
                                                                   std::string_view current) {
    const auto response = build_http_client().send(HttpRequest::get(std::string(endpoint)), {},
                                                   max_update_description_bytes);
    if (!response) {
        return Failure(response.error().text);
    }
    if (response->status == no_content_status) {
        return std::nullopt;
    }
    if (response->status != ok_status) {
        return Failure("réponse HTTP " + std::to_string(response->status) + " de " +
                       std::string(endpoint));
    }
    const auto release = read_strict_text(response->body, read_shaped<release_shape>);
    if (!release) {
        return Failure("description de mise à jour illisible : " + release.error());
    }
    return offer_of(*release, current);
}

// An update takes the program's place by a rename in its folder: a folder that this process, as
// it is now (its effective user and capabilities), may not write keeps any update out. An unknown
// place is left to the installation, which reports it.
bool program_folder_locked(const std::filesystem::path& program) {
    // An empty program path gives false, so the offer is not blocked and the installation reports
    // the unknown place. AT_EACCESS checks with the effective user, as the rename itself would.
    return !program.empty() &&
           ::faccessat(AT_FDCWD, program.parent_path().c_str(), W_OK, AT_EACCESS) != 0;
}

} // namespace

std::string update_endpoint(std::string_view api_base_url, std::string_view current_version) {
    return std::string(api_base_url) + "/launcher/update/linux/" +
           std::string(program_architecture()) + "/" + encode_path_segment(current_version);
}

Result<json> check_launcher_update(Shell& app, const AuthConfig& config, PendingUpdate& pending) {
    return check_launcher_update_with(app, config, pending, build::update_public_key);
}

Result<json> check_launcher_update_with(Shell& app, const AuthConfig& config,
                                        PendingUpdate& pending, std::string_view public_key) {
    // Without a key no downloaded package could be verified, so no request is made.
    if (public_key.empty()) {
        return json(nullptr);
    }
    const std::string current = app.app_version();
    const std::string endpoint = update_endpoint(config.api_base_url, current);
    if (const auto parsed = parse_url(endpoint); !parsed) {
        return tl::unexpected(fail_with_log(std::string(check_failure_message),
                                            "adresse de mise à jour invalide : " + parsed.error()));
    }
    const UpdaterDir dir = updater_dir(app);
    auto found = ask_endpoint(endpoint, current);
    // A failed request is logged and reported, and pending is left as it was.
    if (!found) {
        append_update_log(dir, "Vérification impossible : " + found.error());
        return tl::unexpected(fail_with_log(std::string(check_failure_message), found.error()));
    }
    if (*found) {
        // The pending version is read under the lock and the log is written outside it, so
        // repeated checks that find the same offer log it once.
        bool already_known = false;
        {
            std::lock_guard lock(pending.mutex);
            already_known = pending.update && pending.update->version == (*found)->version;
        }
        if (!already_known) {
            append_update_log(dir, "Version " + (*found)->version +
                                       " disponible (installée : " + current + ").");
        }
    }
    {
        std::lock_guard lock(pending.mutex);
        // This runs on every successful check, so an empty result clears an update found earlier.
        pending.update = *found;
    }
    if (!*found) {
        return json(nullptr);
    }
    const UpdateOffer& offer = **found;
    json answer = json::object();
    answer["version"] = offer.version;
    answer["notes"] = offer.notes ? json(*offer.notes) : json(nullptr);
    // blocked carries a text only when this process cannot write the program's folder; the offer
    // is still returned so the page can show it.
    answer["blocked"] = program_folder_locked(app.program_file())
                            ? json(std::string(system_install_blocked))
                            : json(nullptr);
    return answer;
}

} // namespace qv::updater
