/*
 * Takes Microsoft tokens through Xbox Live, XSTS and Minecraft Services on one client, each step
 * handing its token to the next. It then stores the profile and the sealed refresh token as the
 * active account, behind the generation check. Progress steps 1 to 4 are sent as each request
 * starts, and step 5 only after the store write succeeds. The Minecraft access token is returned
 * for the caller to keep in memory.
 */
#include "auth/login_chain.hpp"

#include "auth/accounts_store.hpp"
#include "auth/auth_progress.hpp"
#include "auth/current_session.hpp"
#include "auth/minecraft_services.hpp"
#include "auth/xbox_live.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"

#include <utility>

namespace qv::auth {

Result<LoginOutcome> complete_login_chain(Shell& app, SessionState& session,
                                          std::uint64_t generation, const MicrosoftTokens& tokens,
                                          bool emit_progress) {
    const auto client = sign_in_http_client();
    if (!client) {
        return tl::unexpected(network_error_from_http(client.error()));
    }
    // The lambda checks emit_progress itself, so each step calls it without a check of its own.
    const auto progress = [&](std::uint8_t completed, std::string_view label) {
        if (emit_progress) {
            emit_auth_progress(app, {completed, auth_progress_steps, std::string(label)});
        }
    };

    append_launcher_log_str("[connexion] Xbox Live…");
    progress(1, "Connexion à Xbox Live");
    const auto xbox_live = xbox_live_authenticate(*client, tokens.access_token);
    if (!xbox_live) {
        return tl::unexpected(xbox_live.error());
    }
    append_launcher_log_str("[connexion] Xbox Live OK");

    append_launcher_log_str("[connexion] Vérification du compte Xbox (XSTS)…");
    progress(2, "Vérification du compte Xbox");
    const auto xsts = xsts_authorize(*client, xbox_live->token);
    if (!xsts) {
        return tl::unexpected(xsts.error());
    }
    append_launcher_log_str("[connexion] XSTS OK");

    append_launcher_log_str("[connexion] Connexion à Minecraft Services…");
    progress(3, "Connexion à Minecraft");
    auto access_token = minecraft_login_with_xbox(*client, xsts->user_hash, xsts->token);
    if (!access_token) {
        return tl::unexpected(std::move(access_token.error()));
    }
    append_launcher_log_str("[connexion] Minecraft Services OK");

    append_launcher_log_str("[connexion] Récupération du profil…");
    progress(4, "Récupération du profil");
    auto profile = fetch_minecraft_profile(*client, *access_token);
    if (!profile) {
        return tl::unexpected(std::move(profile.error()));
    }
    append_launcher_log("[connexion] Profil récupéré : " + profile->username + " (" +
                        profile->uuid + ")");

    // Sealed before the store's lock is taken: it may wait on the keyring.
    const Result<SealedToken> sealed = seal_refresh_token(tokens.refresh_token);
    Result<void> stored;
    // The callback runs only under the store's lock with the generation unchanged. Its result
    // leaves through `stored`, since the callback returns nothing.
    const bool current =
        write_store_in_generation(session, generation, [&](const AccountStoreLock& held) {
            // A sealing failure is reported only when the generation still holds, so an overtaken
            // chain returns the cancel error rather than the sealing error.
            stored = sealed ? store_session(app, *profile, *sealed, held)
                            : Result<void>(tl::unexpected(sealed.error()));
        });
    if (!current) {
        return tl::unexpected(session_changed_error());
    }
    if (!stored) {
        return tl::unexpected(std::move(stored.error()));
    }
    progress(5, "Connecté");
    return LoginOutcome{*std::move(profile), *std::move(access_token)};
}

} // namespace qv::auth
