#include "auth/auth_progress.hpp"

#include "core/shell.hpp"

namespace qv::auth {

json to_json(const AuthProgress& progress) {
    json object = json::object();
    object["completed"] = progress.completed;
    object["total"] = progress.total;
    object["label"] = progress.label;
    return object;
}

void emit_auth_progress(Shell& app, const AuthProgress& progress) {
    app.emit_event("auth-progress", to_json(progress));
}

} // namespace qv::auth
