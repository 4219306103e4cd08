/*
 * Reports and clears the failed-update marker held in a FailedUpdate. The reader copies the marker
 * under its mutex and answers null or {from, to}. Dismissal empties it, then, when the updater
 * directory is known, deletes the marker file and logs the dismissal.
 */
#include "updater/update_failure.hpp"

#include "updater/update_marker.hpp"
#include "updater/update_state.hpp"

#include <mutex>
#include <optional>

namespace qv::updater {

Result<json> last_update_failure(FailedUpdate& failed) {
    std::optional<Marker> marker;
    {
        std::lock_guard lock(failed.mutex);
        // Copied out so the lock is released before the JSON is built.
        marker = failed.marker;
    }
    if (!marker) {
        return json(nullptr);
    }
    json answer = json::object();
    answer["from"] = marker->from;
    answer["to"] = marker->to;
    return answer;
}

Result<json> dismiss_update_failure(Shell& app, FailedUpdate& failed) {
    {
        std::lock_guard lock(failed.mutex);
        failed.marker.reset();
    }
    if (const UpdaterDir dir = updater_dir(app)) {
        remove_update_marker(*dir);
        append_update_log(dir, "avertissement d'échec ignoré par le joueur.");
    }
    return json(nullptr);
}

} // namespace qv::updater
