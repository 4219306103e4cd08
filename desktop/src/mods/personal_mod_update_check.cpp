/*
 * Works out where each personal mod of a folder stands against Modrinth's releases of its project.
 * check_mod_updates hashes every listed jar on a blocking task and sends all the SHA-1 digests in
 * a single query_modrinth call. It then turns each digest's entries in the lookup into a status
 * through mod_update_state, and into one JSON entry through to_json. mod_update_state reads three
 * maps of the lookup, all keyed by SHA-1: current, compatible and latest_any.
 */
#include "mods/personal_mod_update_check.hpp"

#include "build_config.hpp"
#include "core/tasks.hpp"
#include "mods/personal_mods.hpp"

#include <utility>
#include <vector>

namespace qv::game {

namespace {

std::optional<Version> find_version(const VersionsByDigest& versions, const std::string& sha1) {
    const auto found = versions.find(sha1);
    if (found == versions.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Pairs the listing's file name, which never carries ".disabled", with the SHA-1 of the file
// actually on disk.
struct HashedMod {
    std::string file;
    std::string sha1;
};

// A jar whose digest cannot be computed is dropped without a trace, so the result may be shorter
// than the listing, though still in its order; the file name is moved out because the listing is a
// temporary.
std::vector<HashedMod> hash_personal_mods(const std::filesystem::path& folder) {
    std::vector<HashedMod> hashed;
    for (PersonalMod& mod : read_personal_mods_dir(folder)) {
        if (auto sha1 = sha1_hex_of_file(personal_mod_path(folder, mod))) {
            hashed.push_back({std::move(mod.file), *std::move(sha1)});
        }
    }
    return hashed;
}

} // namespace

std::string_view update_status_name(ModUpdateStatus status) {
    switch (status) {
    case ModUpdateStatus::unknown:
        return "unknown";
    case ModUpdateStatus::up_to_date:
        return "up-to-date";
    case ModUpdateStatus::update:
        return "update";
    case ModUpdateStatus::not_yet:
        return "not-yet";
    case ModUpdateStatus::none:
        return "none";
    }
    // Reached only for a value outside the enum's named ones.
    return "unknown";
}

// The order of the tests decides. Unknown comes first, when the installed file has no current
// release. Up-to-date follows when the compatible release is that very release, compared by id.
// Then comes whatever newer_version picks among compatible releases, then among latest_any. For
// example, a known file with no compatible release but a newer one elsewhere gives not_yet.
ModUpdateState mod_update_state(const ModrinthLookup& lookup, const std::string& sha1) {
    const std::optional<Version> current = find_version(lookup.current, sha1);
    if (!current) {
        return {ModUpdateStatus::unknown, std::nullopt};
    }
    const std::optional<Version> compatible = find_version(lookup.compatible, sha1);
    if (compatible && compatible->id == current->id) {
        return {ModUpdateStatus::up_to_date, std::nullopt};
    }
    if (auto newer = newer_version(*current, compatible)) {
        return {ModUpdateStatus::update, std::move(newer)};
    }
    if (auto elsewhere = newer_version(*current, find_version(lookup.latest_any, sha1))) {
        return {ModUpdateStatus::not_yet, std::move(elsewhere)};
    }
    // A compatible release that is neither the installed one nor newer still counts as up to date;
    // none needs no compatible release at all.
    return {compatible ? ModUpdateStatus::up_to_date : ModUpdateStatus::none, std::nullopt};
}

json latest_version_info(const Version& version) {
    json info = json::object();
    info["version"] = version.version_number;
    info["type"] = version.version_type;
    info["minecraft"] = version.game_versions;
    info["url"] = std::string(build::modrinth_site_url) + "/project/" + version.project_id +
                  "/version/" + version.id;
    return info;
}

json to_json(std::string_view file, const ModUpdateState& state) {
    json entry = json::object();
    entry["file"] = file;
    entry["status"] = update_status_name(state.status);
    entry["latest"] = state.latest ? latest_version_info(*state.latest) : json(nullptr);
    return entry;
}

qv::Expected<json, std::string> check_mod_updates(const HttpClient& client,
                                                  const std::filesystem::path& folder,
                                                  const std::string& minecraft_version) {
    // The hashing task's failure is passed on as its error text.
    auto hashed = run_blocking([&folder] { return hash_personal_mods(folder); });
    if (!hashed) {
        return tl::unexpected(std::move(hashed).error());
    }
    json statuses = json::array();
    if (hashed->empty()) {
        return statuses;
    }
    std::vector<std::string> digests;
    digests.reserve(hashed->size());
    for (const HashedMod& mod : *hashed) {
        digests.push_back(mod.sha1);
    }
    // One request covers every jar of the folder.
    auto lookup = query_modrinth(client, digests, minecraft_version);
    if (!lookup) {
        return tl::unexpected(std::move(lookup).error());
    }
    // One entry per hashed jar, in the listing's order.
    for (const HashedMod& mod : *hashed) {
        statuses.push_back(to_json(mod.file, mod_update_state(*lookup, mod.sha1)));
    }
    return statuses;
}

} // namespace qv::game
