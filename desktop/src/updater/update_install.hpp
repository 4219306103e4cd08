#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "download/fetch_to_file.hpp"
#include "game/game_state.hpp"
#include "updater/program_probe.hpp"
#include "updater/update_state.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::updater {

// The largest launcher package received; a longer one (announced or sent) is refused.
inline constexpr std::uint64_t max_package_bytes = 512ULL * 1024 * 1024;

inline constexpr std::string_view update_progress_event = "launcher-update-progress";

// Installs the update of the last check, one update of the program at a time across launcher
// processes (another is refused before it writes anything): downloads the new program beside the
// running one with "launcher-update-progress" {downloaded, total} for every piece, verifies its
// minisign signature against the build's update key and that the signature's trusted comment names
// this program's release of the offered version for this system and processor, checks that the new
// program runs here as that version, then, unless the game or a settings import became busy
// meanwhile, writes the pending-update marker, puts the new program in the running one's place
// (keeping the old one beside it until the new one has shown its page) and asks the shell to
// restart into it; should the new program not start, the old one is put back and started. The
// checks read and start the downloaded file itself, held open, and only that file is put in place.
// Every step goes to update.log.
Result<json> install_launcher_update(Shell& app, PendingUpdate& pending,
                                     game::GameRuntime& runtime);

// What the installation trusts and accepts; tests sign with keys of their own and try the limits
// on small packages and short times.
struct InstallSettings {
    std::string_view public_key; // the Base64 of a minisign public key file
    std::uint64_t max_package_bytes = updater::max_package_bytes;
    // The download ends as failed past this time, or when slower than the floor.
    std::chrono::milliseconds download_deadline = game::fetch_deadline;
    HttpSpeedFloor download_floor = game::fetch_speed_floor;
    std::chrono::milliseconds version_answer_timeout = updater::version_answer_timeout;
};

Result<json> install_launcher_update_with(Shell& app, PendingUpdate& pending,
                                          game::GameRuntime& runtime,
                                          const InstallSettings& settings);

} // namespace qv::updater
