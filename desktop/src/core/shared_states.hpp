#pragma once

#include "core/session.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace qv::inline core {

// Read-only after start-up.
struct AuthConfig {
    std::string client_id;
    std::string api_base_url; // https, no trailing "/"
    std::uint16_t redirect_port = 8901;
};

// Cancels a running sign-in.
struct LoginCancel {
    std::atomic<bool> cancelled{false};
};

} // namespace qv::inline core
