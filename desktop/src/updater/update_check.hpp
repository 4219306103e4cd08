#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "updater/update_state.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::updater {

// The most bytes of an update description read from the community API.
inline constexpr std::size_t max_update_description_bytes = 256 * 1024;

// "{api}/launcher/update/linux/{arch}/{current_version}".
std::string update_endpoint(std::string_view api_base_url, std::string_view current_version);

// The offer's `blocked` text when the player cannot write the program's folder: the launcher was
// installed for the whole system, and only the system updates it.
inline constexpr std::string_view system_install_blocked =
    "Cette installation est mise à jour par le gestionnaire de paquets du système.";

// Asks the community API whether a newer launcher exists. 204 is no update; 200 carries
// {"version", "notes", "pub_date", "url", "signature"}, an update only when its version is newer
// than the running one. Keeps what it found in `pending` (emptied when nothing was found, left as
// it was on a failure) and answers null or {version, notes, blocked}; `blocked` is null unless
// the program's folder cannot be written. A build without an update key could verify no update:
// it asks nothing and answers null.
Result<json> check_launcher_update(Shell& app, const AuthConfig& config, PendingUpdate& pending);

// The same, with the update key given (Base64 of a minisign public key file; empty for none).
Result<json> check_launcher_update_with(Shell& app, const AuthConfig& config,
                                        PendingUpdate& pending, std::string_view public_key);

} // namespace qv::updater
