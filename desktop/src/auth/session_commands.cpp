/*
 * Runs the account commands over the account store and the in-memory session. The session
 * generation keeps a slow sign-in from overwriting what a later command did. Restore only reads
 * the generation, while switch, logout and removal advance it. A sign-in still running under an
 * older number therefore gets session_changed instead of installing its session. Restore and
 * switch both refresh a stored Microsoft token and finish through sign_in_again.
 */
#include "auth/session_commands.hpp"

#include "auth/accounts_store.hpp"
#include "auth/auth_progress.hpp"
#include "auth/current_session.hpp"
#include "auth/login_chain.hpp"
#include "auth/token_refresh.hpp"

#include <string>
#include <utility>

namespace qv::auth {

namespace {

// After the refresh grant: the chain with progress, then the session. Shared by the restore and
// the switch.
Result<json> sign_in_again(Shell& app, SessionState& session, std::uint64_t generation,
                           const MicrosoftTokens& tokens) {
    auto outcome = complete_login_chain(app, session, generation, tokens, true);
    if (!outcome) {
        return tl::unexpected(outcome.error());
    }
    // set_current_session refuses when the generation has moved since it was read, for example
    // after a logout during the chain. The player is then not returned.
    if (!set_current_session(session, std::move(outcome->access_token), generation)) {
        return tl::unexpected(session_changed_error());
    }
    return to_json(outcome->player);
}

} // namespace

Result<json> restore_session(Shell& app, const AuthConfig& config, SessionState& session) {
    // Read without being advanced, so a restore never overtakes a switch, logout or removal that
    // starts while it runs.
    const std::uint64_t generation = session_generation(session);
    const auto account = load_active_account(app);
    if (!account) {
        return json(nullptr);
    }
    emit_auth_progress(app, AuthProgress{0, auth_progress_steps, "Restauration de la session"});
    auto tokens = refresh_microsoft_token(config, account->refresh_token);
    if (!tokens) {
        // Only a refused token leads to forgetting. A failure such as being offline is returned,
        // and the account is kept for the next try.
        if (!tokens.error().token_refused) {
            return tl::unexpected(tokens.error().error);
        }
        // The stored token is dead: forget the account, unless a sign-out, removal or switch
        // since this restore began has already changed which account is active.
        const bool forgotten =
            write_store_in_generation(session, generation, [&](const AccountStoreLock& held) {
                forget_active_account(app, held);
                clear_current_session(session);
            });
        if (!forgotten) {
            return tl::unexpected(session_changed_error());
        }
        return json(nullptr);
    }
    return sign_in_again(app, session, generation, *tokens);
}

Result<json> switch_account(Shell& app, const AuthConfig& config, SessionState& session,
                            std::string_view uuid) {
    const auto path = account_token_path(app, uuid);
    const auto token = path ? read_token_file(*path) : std::nullopt;
    if (!token) {
        return tl::unexpected(invalid_session_error("compte introuvable"));
    }
    // Advanced only after the token file is found, so switching to an unknown account leaves the
    // current session and any sign-in in progress untouched.
    const std::uint64_t generation = advance_session_generation(session);
    emit_auth_progress(app, AuthProgress{0, auth_progress_steps, "Changement de compte"});
    auto tokens = refresh_microsoft_token(config, *token);
    if (!tokens) {
        return tl::unexpected(tokens.error().error);
    }
    return sign_in_again(app, session, generation, *tokens);
}

json logout(Shell& app, SessionState& session) {
    // The account is forgotten under the store lock as part of advancing the generation, so a
    // sign-in still in progress cannot install a session afterwards.
    advance_session_generation(
        session, [&](const AccountStoreLock& held) { forget_active_account(app, held); });
    clear_current_session(session);
    return nullptr;
}

json list_accounts(Shell& app) {
    json accounts = json::array();
    for (const PlayerIdentity& account : read_account_index(app).accounts) {
        accounts.push_back(to_json(account));
    }
    return accounts;
}

json remove_account(Shell& app, SessionState& session, std::string_view uuid) {
    // Advancing the generation also makes any sign-in still running under the older number fail
    // with session_changed.
    advance_session_generation(
        session, [&](const AccountStoreLock& held) { remove_account_files(app, uuid, held); });
    return nullptr;
}

json cancel_login(LoginCancel& cancel) {
    // The previous value is not needed; the redirect listener reads this flag between polls.
    cancel.cancelled.exchange(true);
    return nullptr;
}

} // namespace qv::auth
