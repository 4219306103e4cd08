#pragma once

#include "core/command_error.hpp"
#include "core/expected.hpp"
#include "core/player_identity.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::auth {

// The accounts that completed a sign-in on this computer, in the folder "accounts" of the
// application data folder: index.json (the accounts and the active one) and one `{uuid}.token`
// per account holding its Microsoft refresh token, protected for the current user. Nothing is
// kept in memory: each operation reads the files afresh and each change replaces a whole file.

// The content of index.json.
struct AccountIndex {
    std::optional<std::string> active;
    std::vector<PlayerIdentity> accounts; // in the order they were first stored

    bool operator==(const AccountIndex&) const = default;
};

struct ActiveAccount {
    std::string uuid;
    std::string refresh_token;
};

// Failure texts are French details for the console.
qv::Expected<std::filesystem::path, std::string> accounts_dir(Shell& app);
qv::Expected<std::filesystem::path, std::string> account_index_path(Shell& app);
// Refuses an identifier that is not a plain file-name stem: empty, only dots, or holding a slash,
// a backslash, a colon or a NUL byte.
qv::Expected<std::filesystem::path, std::string> account_token_path(Shell& app,
                                                                    std::string_view uuid);

// The accounts store's lock, one for the process: each change of the store (write, store,
// forget, remove) runs whole under it and takes one as proof, so no read-modify-write of the
// index is lost to another. Reads need no lock, since every file is replaced whole by a rename. A
// caller that must make a check and a change one step (for instance: store only if no sign-out
// happened since a renewal started) holds it across both. Never hold it across a network call or
// the keyring.
class AccountStoreLock {
  public:
    AccountStoreLock();

  private:
    std::lock_guard<std::mutex> guard_;
};

// A missing, unreadable or malformed index reads as the empty index.
AccountIndex read_account_index(Shell& app);
qv::Expected<void, std::string> write_account_index(Shell& app, const AccountIndex& index,
                                                    const AccountStoreLock& held);

// The token with surrounding white space trimmed; none when the file is missing, cannot be read
// or opened, is not UTF-8 text or holds only white space.
std::optional<std::string> read_token_file(const std::filesystem::path& path);

// A refresh token protected for the current user, as its file holds it. Sealing may ask the
// keyring, which can take a while: it is done before the store's lock is taken.
struct SealedToken {
    std::string bytes;
};
// Failures are "invalid_session", with the detail on the console.
Result<SealedToken> seal_refresh_token(std::string_view refresh_token);

// Stores the account's token, names it in the index (keeping its place when it is already
// there) and makes it active. Failures are "invalid_session", with the detail on the console.
Result<void> store_session(Shell& app, const PlayerIdentity& player, const SealedToken& token,
                           const AccountStoreLock& held);
// Seals the token, then stores the session under the store's lock.
Result<void> persist_session(Shell& app, const PlayerIdentity& player,
                             std::string_view refresh_token);

std::optional<ActiveAccount> load_active_account(Shell& app);

// Removes the active account and makes the first remaining one active. Never fails.
void forget_active_account(Shell& app, const AccountStoreLock& held);

// Deletes the account's token file and every index entry with its identifier; no account is
// active afterwards if it was. Never fails.
void remove_account_files(Shell& app, std::string_view uuid, const AccountStoreLock& held);

} // namespace qv::auth
