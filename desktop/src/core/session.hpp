#pragma once

#include "core/command_error.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace qv {

struct Session {
    std::string access_token;
    std::chrono::steady_clock::time_point obtained_at;
};

// The signed-in player's Minecraft session: token and instant are set and cleared together.
struct SessionState {
    std::mutex mutex;
    std::optional<Session> session;
};

// A copy of the access token, or nothing when no one is signed in.
std::optional<std::string> clone_session_token(SessionState& session);

// The access token, or the "invalid_session" error when no one is signed in.
Result<std::string> current_access_token(SessionState& session);

} // namespace qv
