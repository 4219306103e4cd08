#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qv::updater {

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

} // namespace qv::updater
