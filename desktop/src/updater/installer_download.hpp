#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <string_view>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::updater {

// The name ending of the Debian package among a release's files.
inline constexpr std::string_view installer_suffix = "_amd64.deb";

// Opens the download of the latest release's Debian package in the browser: the first entry of
// GET {api}/launcher/latest's "files" whose name ends with installer_suffix, used only when its
// url lies under the community API's address (later entries are never tried).
Result<json> open_launcher_installer(Shell& app, const AuthConfig& config);

} // namespace qv::updater
