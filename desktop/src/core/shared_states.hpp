#pragma once

#include "core/session.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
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

enum class GamePhase : std::uint8_t { idle = 0, preparing = 1, running = 2 };

struct GameRuntime {
    std::mutex mutex;
    GamePhase phase = GamePhase::idle;
    // A settings import is copying: installs and launches wait for it to end. The phase, which
    // the page follows, stays as it is.
    bool import_running = false;
};

// What the last update check found: the description the self-updater needs to install it.
struct UpdateOffer {
    std::string version;
    std::optional<std::string> notes;
    std::string download_url;
    std::string signature;
};

struct PendingUpdate {
    std::mutex mutex;
    std::optional<UpdateOffer> update;
};

// pending.json: written just before the installer of a launcher update runs.
struct Marker {
    std::string from;
    std::string to;
    std::uint64_t started_at = 0; // Unix milliseconds
    bool reported = false;

    bool operator==(const Marker&) const = default;
};

// The marker of an update that was started and did not take.
struct FailedUpdate {
    std::mutex mutex;
    std::optional<Marker> marker;
};

} // namespace qv::inline core
