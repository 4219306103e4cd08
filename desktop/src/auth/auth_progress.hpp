#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <string>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::auth {

inline constexpr std::uint8_t auth_progress_steps = 5;

// How far a browser sign-in, a restore or an account switch has come: the payload of
// "auth-progress".
struct AuthProgress {
    std::uint8_t completed = 0;
    std::uint8_t total = auth_progress_steps;
    std::string label;

    bool operator==(const AuthProgress&) const = default;
};

// {"completed", "total", "label"}, in that order.
json to_json(const AuthProgress& progress);

// Sends "auth-progress" to every window. Safe from any thread; never waits for the page.
void emit_auth_progress(Shell& app, const AuthProgress& progress);

} // namespace qv::auth
