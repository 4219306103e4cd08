/*
 * Runs a full game install: it clears stale temporary files, fetches the metadata, plans the
 * downloads, downloads them and finalises the install. It then builds the GameFiles that a launch
 * needs, merging the game version file with the Fabric profile. The runtime pointer passed to
 * planning and finalisation points into `metadata`, which lives until the function returns. Any
 * stage's error is returned at once and skips every later stage.
 */
#include "install/install_pipeline.hpp"

#include "build_config.hpp"
#include "core/service_address.hpp"
#include "game/game_layout.hpp"
#include "install/download_engine.hpp"
#include "install/game_metadata.hpp"
#include "install/install_finalisation.hpp"
#include "install/temporary_files.hpp"

#include <utility>

namespace qv::game {

namespace {

// Order matters: the game's own arguments come first, then the Fabric profile's arguments are
// appended after them.
std::vector<Argument> joined(const std::vector<Argument>& first,
                             const std::vector<Argument>& second) {
    std::vector<Argument> both = first;
    both.insert(both.end(), second.begin(), second.end());
    return both;
}

} // namespace

Result<GameFiles> install_game_files(const InstallInputs& inputs) {
    remove_stale_temporary_files(inputs.game_dir);
    auto metadata = fetch_game_metadata(inputs.client, inputs.progress, inputs.game_dir,
                                        inputs.settings, inputs.modpack);
    if (!metadata) {
        return tl::unexpected(std::move(metadata.error()));
    }
    // A null pointer means the settings name a Java path, and both planning and finalisation read
    // it that way.
    const RuntimeSelection* runtime = metadata->runtime ? &*metadata->runtime : nullptr;
    const std::string assets_base = service_address("assets", build::assets_url);
    auto plan = plan_downloads({.game_dir = inputs.game_dir,
                                .game_version = metadata->game_version,
                                .fabric_profile = metadata->fabric_profile,
                                .asset_index = metadata->asset_index,
                                .runtime = runtime,
                                .modpack = inputs.modpack,
                                .api_base = inputs.api_base,
                                .access_token = inputs.access_token,
                                .assets_base = assets_base});
    if (!plan) {
        return tl::unexpected(std::move(plan.error()));
    }
    if (auto downloaded =
            download_groups(inputs.client, inputs.progress, inputs.game_dir, plan->groups);
        !downloaded) {
        return tl::unexpected(std::move(downloaded.error()));
    }
    const VersionJson& game = metadata->game_version;
    const VersionJson& fabric = metadata->fabric_profile;
    auto java = finalise_install({.game_dir = inputs.game_dir,
                                  .settings = inputs.settings,
                                  .runtime = runtime,
                                  .modpack = inputs.modpack,
                                  .version_id = game.id,
                                  .api_base = inputs.api_base,
                                  .access_token = inputs.access_token,
                                  .client = inputs.client,
                                  .progress = inputs.progress});
    if (!java) {
        return tl::unexpected(std::move(java.error()));
    }
    // The launch version id and main class come from the Fabric profile, while the type, natives
    // folder and default user JVM arguments come from the game version file. The asset index is
    // always present by now, because fetch_game_metadata fails without it.
    return GameFiles{
        .game_dir = inputs.game_dir,
        .java_executable = *std::move(java),
        .version_id = fabric.id,
        .version_type = game.type,
        .main_class = fabric.main_class,
        .classpath = std::move(plan->classpath),
        .asset_index_id = game.asset_index ? game.asset_index->id : std::string(),
        .natives_dir = natives_dir(inputs.game_dir, game.id),
        .jvm_arguments = joined(game.arguments.jvm, fabric.arguments.jvm),
        .default_user_jvm_arguments = game.arguments.default_user_jvm,
        .game_arguments = joined(game.arguments.game, fabric.arguments.game),
        .logging = std::move(plan->logging),
    };
}

} // namespace qv::game
