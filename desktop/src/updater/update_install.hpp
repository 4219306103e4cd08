#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <cstdint>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::updater {

// The largest launcher package received; a longer one (announced or sent) is refused.
inline constexpr std::uint64_t max_package_bytes = 512ULL * 1024 * 1024;

inline constexpr std::string_view update_progress_event = "launcher-update-progress";

// Installs the update of the last check: downloads the new program beside the running one with
// "launcher-update-progress" {downloaded, total} for every piece, verifies its minisign signature
// against the build's update key, then, unless the game or a settings import became busy
// meanwhile, writes the pending-update marker, puts the new program in the running one's place
// and asks the shell to restart into it. Every step goes to update.log.
Result<json> install_launcher_update(Shell& app, PendingUpdate& pending, GameRuntime& runtime);

// What the installation trusts and accepts; tests sign with keys of their own and try the size
// limit on small packages.
struct InstallSettings {
    std::string_view public_key; // the Base64 of a minisign public key file
    std::uint64_t max_package_bytes = updater::max_package_bytes;
};

Result<json> install_launcher_update_with(Shell& app, PendingUpdate& pending, GameRuntime& runtime,
                                          const InstallSettings& settings);

} // namespace qv::updater
