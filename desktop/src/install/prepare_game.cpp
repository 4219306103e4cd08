/*
 * Gathers what a launch needs: the settings and game folder, the player with a token, the verified
 * modpack, then the installed files. prepare_game runs these steps in that order and stops at the
 * first error. renew_player refreshes the stored account's Microsoft token and runs the login
 * chain, falling back to the token in memory when the failure is a rate limit or gets no network
 * answer. The progress reporter is made once and handed to the launch plan, so reports go on after
 * the install.
 */
#include "install/prepare_game.hpp"

#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "auth/login_chain.hpp"
#include "auth/token_refresh.hpp"
#include "core/http.hpp"
#include "core/settings.hpp"
#include "core/shell.hpp"
#include "install/modpack_loading.hpp"

#include <memory>
#include <utility>

namespace qv::game {

namespace {

// A failure that leaves the session in memory usable: Minecraft Services limiting sign-ins,
// or no answer from the network.
bool may_fall_back(const CommandError& error) {
    // Only these two kinds fall back; any other error, such as an invalid session, goes to the
    // caller.
    return error.kind == CommandErrorKind::rate_limited || error.kind == CommandErrorKind::network;
}

Result<auth::LoginOutcome> fall_back_to_session(SessionState& session,
                                                const PlayerIdentity& profile) {
    // The page's profile is paired with the session's current token; a session without a usable
    // token fails here.
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token.error()));
    }
    return auth::LoginOutcome{profile, *std::move(token)};
}

// Who plays, and with which token.
Result<auth::LoginOutcome> renew_player(Shell& app, const AuthConfig& config, SessionState& session,
                                        const PlayerIdentity& profile) {
    const auto account = auth::load_active_account(app);
    if (!account) {
        return tl::unexpected(invalid_session_error("aucune session enregistrée"));
    }
    // The generation is read before the refresh so that set_current_session can tell whether the
    // session changed during the slow calls.
    const std::uint64_t generation = auth::session_generation(session);
    const auto tokens = auth::refresh_microsoft_token(config, account->refresh_token);
    if (!tokens) {
        // An unanswered refresh falls back whatever its error kind.
        if (tokens.error().unanswered || may_fall_back(tokens.error().error)) {
            return fall_back_to_session(session, profile);
        }
        return tl::unexpected(tokens.error().error);
    }
    auto outcome = auth::complete_login_chain(app, session, generation, *tokens, false);
    if (!outcome) {
        if (may_fall_back(outcome.error())) {
            return fall_back_to_session(session, profile);
        }
        return tl::unexpected(std::move(outcome.error()));
    }
    // False only when a sign-out or switch came since the generation was read: the game still
    // starts with the token just made, and the session stays as that left it.
    static_cast<void>(auth::set_current_session(session, outcome->access_token, generation));
    return outcome;
}

} // namespace

ProgressEmitter game_progress_emitter(Shell& app) {
    return
        [&app](const ProgressReport& report) { app.emit_event("game-progress", to_json(report)); };
}

Result<LaunchPlan> prepare_game(Shell& app, const AuthConfig& config, SessionState& session,
                                const PlayerIdentity& profile) {
    Settings settings = load_settings(app);
    auto folder = game_dir(app, settings);
    if (!folder) {
        return tl::unexpected(std::move(folder.error()));
    }
    auto player = renew_player(app, config, session, profile);
    if (!player) {
        return tl::unexpected(std::move(player.error()));
    }
    auto modpack =
        load_modpack(config.api_base_url, player->access_token, *folder, settings.beta_channel);
    if (!modpack) {
        return tl::unexpected(std::move(modpack.error()));
    }
    // Shared because the LaunchPlan keeps the reporter after this function returns.
    auto progress = std::make_shared<ProgressReporter>(game_progress_emitter(app));
    // The client lives only for this call, and InstallInputs holds references to it and to the
    // reporter, so install_game_files must finish before they go.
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
    // The ids keep the manifest's mod order.
    std::vector<std::string> mod_ids;
    mod_ids.reserve(modpack->mods.size());
    for (const ModFile& mod : modpack->mods) {
        mod_ids.push_back(mod.id);
    }
    return LaunchPlan{.files = *std::move(files),
                      .settings = std::move(settings),
                      .player = std::move(player->player),
                      .access_token = std::move(player->access_token),
                      .progress = std::move(progress),
                      .mod_ids = std::move(mod_ids)};
}

} // namespace qv::game
