#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/player_identity.hpp"
#include "core/settings.hpp"
#include "download/progress_reporter.hpp"
#include "install/download_plan.hpp"
#include "install/modpack.hpp"
#include "install/publisher_metadata.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::game {

// What the installed game needs to start; arguments stay unexpanded until the launch.
struct GameFiles {
    std::filesystem::path game_dir;
    std::filesystem::path java_executable;
    std::string version_id;   // the Fabric profile's
    std::string version_type; // the game version's, "" when absent
    std::string main_class;
    std::vector<std::filesystem::path> classpath;
    std::string asset_index_id;
    std::filesystem::path natives_dir;
    std::vector<Argument> jvm_arguments; // the game version's, then the Fabric profile's
    std::vector<Argument> default_user_jvm_arguments;
    std::vector<Argument> game_arguments; // the game version's, then the Fabric profile's
    std::optional<LoggingSetup> logging;
};

struct LaunchPlan {
    GameFiles files;
    Settings settings;
    PlayerIdentity player;
    std::string access_token;
    std::shared_ptr<ProgressReporter> progress; // the launch keeps reporting through it
    std::vector<std::string> mod_ids;           // in the modpack's order
};

struct InstallInputs {
    std::filesystem::path game_dir;
    const HttpClient& client;
    ProgressReporter& progress;
    const Settings& settings;
    const Modpack& modpack;
    std::string_view api_base;
    std::string_view access_token;
};

// Brings the game folder to exactly what the modpack asks for: metadata, downloads, finalisation
// and the resource pack. Stops at the first error; the files already written stay for the next
// install to check. Blocks: run it inside the command's task.
Result<GameFiles> install_game_files(const InstallInputs& inputs);

} // namespace qv::game
