#pragma once

#include "core/boot_clock.hpp"
#include "core/command_error.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qv::inline core {

struct Session {
    std::string access_token;
    BootClock::time_point obtained_at;
};

// The signed-in player's Minecraft session: token and instant are set and cleared together.
// The generation, read and written under the mutex, is advanced by sign-out, account removal and
// account switch: a sign-in chain begun under an older generation neither stores its account nor
// sets the session.
struct SessionState {
    std::mutex mutex;
    std::optional<Session> session;
    std::uint64_t generation = 0;
};

// A copy of the access token, or nothing when no one is signed in.
std::optional<std::string> clone_session_token(SessionState& session);

// The access token, or the "invalid_session" error when no one is signed in.
Result<std::string> current_access_token(SessionState& session);

} // namespace qv::inline core
