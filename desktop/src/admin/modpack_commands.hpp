#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::admin {

// The hosts' commands on the staff's modpack draft, which the community API keeps and works on.
// Each sends one request with the signed-in member's token ("invalid_session" without one, and
// nothing is sent) and answers with the reply unchanged; failures are those of admin_request. A
// mod identifier goes into the path as one encoded segment.

// GET /admin/modpack: the draft view.
Result<json> admin_get_modpack(const AuthConfig& config, SessionState& session);
// GET /admin/modpack/history: the publications, newest as the server orders them.
Result<json> admin_get_history(const AuthConfig& config, SessionState& session);
// GET /admin/modpack/updates: what the draft's mods could be updated to.
Result<json> admin_check_updates(const AuthConfig& config, SessionState& session);
// POST /admin/modpack/updates/apply: those mods' updates ({"ids": [...]}), or every available one
// (no body) without a list.
Result<json> admin_apply_updates(const AuthConfig& config, SessionState& session,
                                 const std::optional<std::vector<std::string>>& ids);
Result<json> admin_set_mod_update_channel(const AuthConfig& config, SessionState& session,
                                          std::string_view id, std::string_view channel);
Result<json> admin_set_mod_audience(const AuthConfig& config, SessionState& session,
                                    std::string_view id, std::string_view audience);
Result<json> admin_remove_mod(const AuthConfig& config, SessionState& session, std::string_view id);
// GET /admin/minecraft-versions?snapshots=1 or 0.
Result<json> admin_get_minecraft_versions(const AuthConfig& config, SessionState& session,
                                          bool snapshots);
// PUT /admin/modpack/settings: {"minecraftVersion": ...}, or {} without a version.
Result<json> admin_update_settings(const AuthConfig& config, SessionState& session,
                                   const std::optional<std::string>& minecraft_version);

} // namespace qv::admin
