/*
 * Builds the personal mods listing and checks it against the modpack.
 * require_staff_for_personal_mods gates the commands on the staff rank in the settings.
 * fetch_modpack_for_mods loads the modpack with the session's token, and modpack_minecraft_version
 * turns a missing modpack into an error. check_personal_mods reads the folder, collects the ids
 * the modpack and the enabled personal mods provide, then lists each enabled mod's problems;
 * scan_personal_mods chains the loading and the check.
 */
#include "mods/personal_mods_listing.hpp"

#include "core/settings.hpp"
#include "core/text.hpp"
#include "install/modpack_loading.hpp"
#include "mods/fabric_mod_meta.hpp"
#include "mods/mod_version_predicates.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace qv::game {

namespace {

using KnownIds = std::set<std::string, std::less<>>;

// Fabric itself and the Fabric API's modules are always there when the modpack runs.
bool always_present(std::string_view id) {
    // For example, "fabric-networking-api-v1" counts as present. "fabric-language-kotlin" has no
    // "-v", so it must be provided like any other mod.
    return id == "fabric" || id == "fabric-api" ||
           (id.starts_with("fabric-") && id.find("-v") != std::string_view::npos);
}

std::vector<std::string> problems_of(const FabricModMeta& meta, const Modpack& modpack,
                                     const std::optional<ModVersion>& minecraft,
                                     const KnownIds& known) {
    std::vector<std::string> issues;
    // The version check runs only when the mod states Minecraft predicates and the modpack's
    // version parsed. If either is missing, no version problem is reported.
    if (meta.minecraft && minecraft && !minecraft_predicates_met(*meta.minecraft, *minecraft)) {
        issues.push_back("Prévu pour Minecraft " + join_texts(*meta.minecraft, " ou ") +
                         ", le modpack est en " + modpack.minecraft_version + ".");
    }
    std::vector<std::string> missing;
    for (const std::string& id : meta.required_ids) {
        if (!always_present(id) && !known.contains(id)) {
            missing.push_back(id);
        }
    }
    if (!missing.empty()) {
        // Sorting keeps the message the same from one scan to the next, whatever order the mod's
        // metadata lists its needs in.
        std::ranges::sort(missing);
        issues.push_back("Nécessite " + join_texts(missing, ", ") +
                         ", absent du modpack et de vos mods.");
    }
    return issues;
}

} // namespace

Result<std::filesystem::path> require_staff_for_personal_mods(Shell& app) {
    const Settings settings = load_settings(app);
    if (!settings.staff_rank) {
        return tl::unexpected(fail_with_log("Les mods personnels sont réservés au staff.",
                                            "mods personnels : grade staff absent"));
    }
    // The player is staff here; a failure of game_dir itself is passed through as the command's
    // error.
    return game_dir(app, settings);
}

std::optional<Modpack> fetch_modpack_for_mods(Shell& app, const AuthConfig& config,
                                              SessionState& session) {
    // Each failing step (game folder, token, loading) gives nullopt without a reason, so callers
    // only learn that no modpack is available.
    const Settings settings = load_settings(app);
    auto folder = game_dir(app, settings);
    if (!folder) {
        return std::nullopt;
    }
    auto token = current_access_token(session);
    if (!token) {
        return std::nullopt;
    }
    auto modpack = load_modpack(config.api_base_url, *token, *folder, settings.beta_channel);
    if (!modpack) {
        return std::nullopt;
    }
    return *std::move(modpack);
}

Result<std::string> modpack_minecraft_version(Shell& app, const AuthConfig& config,
                                              SessionState& session) {
    auto modpack = fetch_modpack_for_mods(app, config, session);
    if (!modpack) {
        return tl::unexpected(
            fail_with_log("Impossible de connaître la version de Minecraft du modpack.",
                          "mods personnels : modpack introuvable"));
    }
    return std::move(modpack->minecraft_version);
}

std::vector<PersonalMod> check_personal_mods(const std::filesystem::path& folder,
                                             const std::optional<Modpack>& modpack) {
    std::vector<PersonalMod> mods = read_personal_mods_dir(folder);
    // Without a modpack, the mods come back exactly as read, so no problem is listed for any of
    // them.
    if (!modpack) {
        return mods;
    }
    // A disabled mod is left as the empty record: it neither provides an id nor gets a problem
    // listed.
    std::vector<FabricModMeta> metas(mods.size());
    // Known ids come from two sources: first every modpack mod, then each enabled personal mod's
    // own id and the ids it provides.
    KnownIds known;
    for (const ModFile& mod : modpack->mods) {
        known.insert(mod.id);
    }
    // This pass must finish before any problem is listed. That way, a mod needing one that comes
    // later in the folder still finds it among the known ids.
    for (std::size_t i = 0; i < mods.size(); ++i) {
        if (!mods[i].enabled) {
            continue;
        }
        metas[i] = read_fabric_mod_meta(personal_mod_path(folder, mods[i]));
        if (metas[i].id) {
            known.insert(*metas[i].id);
        }
        known.insert(metas[i].provides.begin(), metas[i].provides.end());
    }
    // The version is parsed once for all mods. A version that does not parse leaves minecraft
    // empty, which skips every version check.
    const std::optional<ModVersion> minecraft = parse_version(modpack->minecraft_version);
    for (std::size_t i = 0; i < mods.size(); ++i) {
        if (mods[i].enabled) {
            mods[i].issues = problems_of(metas[i], *modpack, minecraft, known);
        }
    }
    return mods;
}

std::vector<PersonalMod> scan_personal_mods(Shell& app, const std::filesystem::path& folder,
                                            const AuthConfig& config, SessionState& session) {
    return check_personal_mods(folder, fetch_modpack_for_mods(app, config, session));
}

json to_json(const std::vector<PersonalMod>& mods) {
    // An empty folder gives an empty JSON array, not null.
    json list = json::array();
    for (const PersonalMod& mod : mods) {
        list.push_back(to_json(mod));
    }
    return list;
}

} // namespace qv::game
