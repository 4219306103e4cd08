#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/settings.hpp"
#include "download/progress_reporter.hpp"
#include "install/download_plan.hpp"
#include "install/modpack.hpp"

#include <filesystem>
#include <string_view>

namespace qv::game {

struct FinalisationInputs {
    const std::filesystem::path& game_dir;
    const Settings& settings;
    const RuntimeSelection* runtime; // none when the player set a Java path
    const Modpack& modpack;
    std::string_view version_id; // the game version file's id, which names its natives folder
    std::string_view api_base;
    std::string_view access_token;
    const HttpClient& client;
    ProgressReporter& progress;
};

// The install's last stage, once every planned file is on disk: settles the Java executable
// (completing the runtime's folders and links), removes stray mods, writes the mod configuration
// files, synchronises the resource pack, records installed.json and creates the folders the
// launch expects. installed.json is written only after everything before it succeeded, so a
// failed install leaves the previous record. Returns the Java executable. Blocks.
Result<std::filesystem::path> finalise_install(const FinalisationInputs& inputs);

} // namespace qv::game
