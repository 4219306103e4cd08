/*
 * Gets a game ready to launch and returns the pieces together as a LaunchPlan: the settings and
 * game folder, a player with a token, the modpack, and the installed files. renew_player refreshes
 * the Microsoft token from the stored account and runs the login chain. When that fails through
 * rate limiting or the network, it falls back to the session in memory with the page's profile.
 * Each step stops the whole preparation at its first error, and the later steps use the player's
 * token.
 */
#include "game/prepare_game.hpp"

#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "auth/login_chain.hpp"
#include "auth/token_refresh.hpp"
#include "core/http.hpp"
#include "core/record_reader.hpp"
#include "core/settings.hpp"
#include "game/modpack_loading.hpp"

#include <memory>
#include <utility>

namespace qv {

namespace {

// Who plays, and with which token.
struct Player {
    std::string uuid;
    std::string name;
    std::string access_token;
};

// A failure that leaves the session in memory usable: Minecraft Services limiting sign-ins,
// or no answer from the network.
bool may_fall_back(const CommandError& error) {
    return error.kind == CommandErrorKind::rate_limited || error.kind == CommandErrorKind::network;
}

// The uuid and name come from the page's profile and only the token from the session; this fails
// when the session yields no current token.
Result<Player> fall_back_to_session(SessionState& session, const PageProfile& profile) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token.error()));
    }
    return Player{profile.uuid, profile.username, *std::move(token)};
}

Result<Player> renew_player(Shell& app, const AuthConfig& config, SessionState& session,
                            const PageProfile& profile) {
    // Without a stored account there is nothing to refresh and no fallback is tried, even when a
    // session is in memory.
    const auto account = load_active_account(app);
    if (!account) {
        return tl::unexpected(invalid_session_error("aucune session enregistrée"));
    }
    const std::uint64_t generation = session_generation(session);
    const auto tokens = refresh_microsoft_token(config, account->refresh_token);
    if (!tokens) {
        // An unanswered refresh falls back whatever its error kind; an answered one falls back
        // only for rate limiting or network errors.
        if (tokens.error().unanswered || may_fall_back(tokens.error().error)) {
            return fall_back_to_session(session, profile);
        }
        return tl::unexpected(tokens.error().error);
    }
    auto outcome = complete_login_chain(app, session, generation, *tokens, false);
    if (!outcome) {
        // The same fallback rule applies to the login chain; any other error ends the preparation.
        if (may_fall_back(outcome.error())) {
            return fall_back_to_session(session, profile);
        }
        return tl::unexpected(std::move(outcome.error()));
    }
    // The result of storing the new token is dropped, and the player is returned with the new
    // token either way.
    static_cast<void>(set_current_session(session, outcome->access_token, generation));
    return Player{std::move(outcome->uuid), std::move(outcome->username),
                  std::move(outcome->access_token)};
}

// The page's refusal texts keep the record's name from the launcher's command protocol.
constexpr auto page_profile_shape = record_shape<PageProfile>(
    "struct MinecraftProfile", required_member("uuid", &PageProfile::uuid, read_string),
    required_member("username", &PageProfile::username, read_string));

} // namespace

tl::expected<PageProfile, std::string> page_profile_from_json(const json& value) {
    return read_argument_record(value, page_profile_shape);
}

Result<LaunchPlan> prepare_game(Shell& app, const AuthConfig& config, SessionState& session,
                                const PageProfile& profile) {
    // The game folder comes from the settings and is checked before any network call, so a bad
    // folder fails without a sign-in attempt.
    Settings settings = load_settings(app);
    auto folder = game_dir(app, settings);
    if (!folder) {
        return tl::unexpected(std::move(folder.error()));
    }
    auto player = renew_player(app, config, session, profile);
    if (!player) {
        return tl::unexpected(std::move(player.error()));
    }
    // The modpack is loaded with the renewed or fallback token and the settings' beta channel
    // choice.
    auto modpack =
        load_modpack(config.api_base_url, player->access_token, *folder, settings.beta_channel);
    if (!modpack) {
        return tl::unexpected(std::move(modpack.error()));
    }
    // The reporter is shared because the LaunchPlan keeps it after this function returns, while
    // install_game_files gets only a reference to it.
    auto progress = std::make_shared<ProgressReporter>(game_progress_emitter(app));
    const HttpClient client = build_http_client();
    auto files = install_game_files({.game_dir = *folder,
                                     .client = client,
                                     .progress = *progress,
                                     .settings = settings,
                                     .modpack = *modpack,
                                     .api_base = config.api_base_url,
                                     .access_token = player->access_token});
    if (!files) {
        return tl::unexpected(std::move(files.error()));
    }
    // Only the mod ids go into the plan, in the modpack's order.
    std::vector<std::string> mod_ids;
    mod_ids.reserve(modpack->mods.size());
    for (const ModFile& mod : modpack->mods) {
        mod_ids.push_back(mod.id);
    }
    return LaunchPlan{.files = *std::move(files),
                      .settings = std::move(settings),
                      .player_uuid = std::move(player->uuid),
                      .player_name = std::move(player->name),
                      .access_token = std::move(player->access_token),
                      .progress = std::move(progress),
                      .mod_ids = std::move(mod_ids)};
}

} // namespace qv
