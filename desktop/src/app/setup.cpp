#include "app/setup.hpp"

#include "auth/session_renewal.hpp"
#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "core/shell.hpp"
#include "core/url.hpp"
#include "core/version_triple.hpp"
#include "updater/package_file.hpp"
#include "updater/update_state.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace qv::app {

namespace {

bool update_took(std::string_view current, std::string_view target) {
    const auto current_triple = parse_version_triple(current);
    const auto target_triple = parse_version_triple(target);
    if (current_triple && target_triple) {
        return *current_triple >= *target_triple;
    }
    return current == target;
}

bool is_url_array(std::string_view payload) {
    const auto value = parse_json_strict(payload);
    if (!value || !value->is_array()) {
        return false;
    }
    return std::ranges::all_of(*value, [](const json& element) {
        return element.is_string() && parse_url(element.get_ref<const std::string&>()).has_value();
    });
}

} // namespace

void setup_app(Shell& app, const StateRegistry& states,
               std::span<const std::string_view> link_schemes) {
    set_log_app_handle(&app);
    check_update_marker(app, QV_STATE(states, updater::FailedUpdate));
    // An update killed midway leaves its part file; the program it would have replaced runs.
    updater::remove_abandoned_package(app.program_file());
    auth::session_renewal_task(app, states);

    for (const std::string_view scheme : link_schemes) {
        if (auto registered = app.register_link_scheme(scheme); !registered) {
            write_console_line("[deep-link] enregistrement du protocole: ",
                               registered.error().text);
            break;
        }
    }
    app.listen(deep_link_event, [&app](std::string_view payload) { on_deep_link(app, payload); });
    // A launcher update keeps the program it replaced until the new one has shown its page.
    app.listen(page_ready_event,
               [&app](std::string_view) { updater::remove_previous_program(app.program_file()); });
}

void check_update_marker(Shell& app, updater::FailedUpdate& failed) {
    const updater::UpdaterDir dir = updater::updater_dir(app);
    if (!dir) {
        return;
    }
    std::optional<updater::Marker> outcome =
        examine_update_marker(*dir, app.app_version(), now_unix_ms());
    std::lock_guard lock(failed.mutex);
    failed.marker = std::move(outcome);
}

std::optional<updater::Marker> examine_update_marker(const std::filesystem::path& dir,
                                                     std::string_view current_version,
                                                     std::uint64_t now_ms) {
    const auto text =
        read_regular_file(dir / "pending.json", max_state_file_bytes, LinkRule::refuse);
    if (!text) {
        return std::nullopt;
    }
    auto marker = updater::parse_marker(*text);
    if (!marker) {
        return std::nullopt;
    }
    const std::uint64_t age_ms = now_ms > marker->started_at ? now_ms - marker->started_at : 0;
    if (age_ms > update_marker_max_age_ms) {
        updater::append_update_log(dir, "marqueur de mise à jour trop ancien, oublié.");
        updater::remove_update_marker(dir);
        return std::nullopt;
    }
    const std::string current(current_version);
    if (update_took(current, marker->to)) {
        updater::log_update_line(dir, "réussie : " + marker->from + " → " + marker->to +
                                          " (version installée : " + current + ", " +
                                          std::to_string(age_ms / 1'000) + " s après la demande).");
        updater::remove_update_marker(dir);
        return std::nullopt;
    }
    if (!marker->reported) {
        updater::log_update_line(
            dir, "ÉCHEC : l'installateur de " + marker->from + " → " + marker->to +
                     " a été lancé mais la version installée est toujours " + current + ".");
        marker->reported = true;
        // Left unwritten, the failure is simply reported again at the next start.
        static_cast<void>(updater::write_update_marker(dir, *marker));
    }
    return std::move(*marker);
}

void on_deep_link(Shell& app, std::string_view payload) {
    if (!is_url_array(payload)) {
        return;
    }
    const auto window = main_window(app);
    if (!window) {
        return;
    }
    // Each request is made even when the one before failed.
    static_cast<void>(window->unminimize());
    static_cast<void>(window->show());
    static_cast<void>(window->set_focus());
}

} // namespace qv::app
