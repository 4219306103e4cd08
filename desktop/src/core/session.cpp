/*
 * Reads the access token from SessionState under its mutex and returns a copy, so the caller can
 * use it after the lock is released.
 */
#include "core/session.hpp"

namespace qv::inline core {

std::optional<std::string> clone_session_token(SessionState& session) {
    std::lock_guard lock(session.mutex);
    if (!session.session) {
        return std::nullopt;
    }
    return session.session->access_token;
}

Result<std::string> current_access_token(SessionState& session) {
    if (auto token = clone_session_token(session)) {
        return std::move(*token);
    }
    // Reached only when no session is stored.
    return tl::unexpected(invalid_session_error("aucune session Minecraft en mémoire"));
}

} // namespace qv::inline core
