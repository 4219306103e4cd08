#include "auth/accounts_store.hpp"

#include "core/console_line.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/shell.hpp"
#include "core/text.hpp"
#include "platform/protected_file.hpp"

#include <algorithm>

namespace qv::auth {

namespace {

constexpr std::string_view index_file_name = "index.json";
constexpr std::string_view index_tmp_name = "index.json.tmp";
constexpr std::string_view token_extension = ".token";
constexpr std::string_view token_tmp_extension = ".tmp";

std::mutex& store_mutex() {
    static std::mutex mutex;
    return mutex;
}

// An identifier names a file directly inside the folder, and nothing else.
bool is_plain_file_stem(std::string_view uuid) {
    if (uuid.empty() ||
        uuid.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        return false;
    }
    return uuid.find_first_not_of('.') != std::string_view::npos;
}

constexpr auto account_index_shape = record_shape<AccountIndex>(
    "struct AccountIndex", optional_member("active", &AccountIndex::active, read_string),
    required_member("accounts", &AccountIndex::accounts, read_list<read_player_identity>));

// The folder "accounts" is owner-only, also when it was there before with wider rights; the
// application data folder above it keeps the usual mode when it has to be created here.
[[nodiscard]] std::error_code create_accounts_dir(const fs::path& dir) {
    if (auto error = create_dirs(dir.parent_path())) {
        return error;
    }
    if (auto error = create_dirs(dir, FileAccess::owner_only)) {
        return error;
    }
    std::error_code error;
    const fs::perms rights = fs::status(dir, error).permissions();
    if (!error && (rights & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return error;
}

void delete_token_file(Shell& app, std::string_view uuid) {
    if (auto path = account_token_path(app, uuid)) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

} // namespace

qv::Expected<fs::path, std::string> accounts_dir(Shell& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) {
        return tl::unexpected("dossier de données introuvable: " + data_dir.error().text);
    }
    return *data_dir / "accounts";
}

qv::Expected<fs::path, std::string> account_index_path(Shell& app) {
    return accounts_dir(app).map([](const fs::path& dir) { return dir / index_file_name; });
}

qv::Expected<fs::path, std::string> account_token_path(Shell& app, std::string_view uuid) {
    auto dir = accounts_dir(app);
    if (!dir) {
        return dir;
    }
    if (!is_plain_file_stem(uuid)) {
        return tl::unexpected(std::string("identifiant de compte refusé comme nom de fichier"));
    }
    return safe_join(*dir, std::string(uuid) + std::string(token_extension));
}

AccountIndex read_account_index(Shell& app) {
    const auto path = account_index_path(app);
    if (!path) {
        return {};
    }
    const auto text = read_regular_file(*path, max_state_file_bytes, LinkRule::refuse);
    if (!text) {
        return {};
    }
    return read_strict_text(*text, read_shaped<account_index_shape>).value_or(AccountIndex{});
}

AccountStoreLock::AccountStoreLock() : guard_(store_mutex()) {}

qv::Expected<void, std::string> write_account_index(Shell& app, const AccountIndex& index,
                                                    const AccountStoreLock& /*held*/) {
    const auto path = account_index_path(app);
    if (!path) {
        return tl::unexpected(path.error());
    }
    // Written and synced under the lock: the index read before it must still be the one on
    // disk when it replaces it, and the next change reads this one.
    if (auto error = create_accounts_dir(path->parent_path())) {
        return tl::unexpected("création du dossier de comptes: " + error.message());
    }
    if (auto error = write_file_atomic(*path, dump_pretty(write_record(index, account_index_shape)),
                                       FileAccess::owner_only, index_tmp_name)) {
        return tl::unexpected("écriture de l'index: " + error.message());
    }
    return {};
}

std::optional<std::string> read_token_file(const fs::path& path) {
    const auto stored = read_regular_file(path, max_state_file_bytes, LinkRule::refuse);
    if (!stored) {
        return std::nullopt;
    }
    const auto plain = platform::unprotect_bytes(*stored);
    if (!plain) {
        write_console_line("[comptes] jeton illisible (" + path.filename().string() + ") : ",
                           plain.error());
        return std::nullopt;
    }
    if (!is_valid_utf8(*plain)) {
        return std::nullopt;
    }
    const std::string_view token = trim_white_space(*plain);
    if (token.empty()) {
        return std::nullopt;
    }
    return std::string(token);
}

Result<SealedToken> seal_refresh_token(std::string_view refresh_token) {
    auto sealed = platform::protect_bytes(refresh_token);
    if (!sealed) {
        return tl::unexpected(invalid_session_error("écriture de la session: " + sealed.error()));
    }
    return SealedToken{std::move(*sealed)};
}

Result<void> store_session(Shell& app, const PlayerIdentity& player, const SealedToken& token,
                           const AccountStoreLock& held) {
    const auto token_path = account_token_path(app, player.uuid);
    if (!token_path) {
        return tl::unexpected(invalid_session_error(token_path.error()));
    }
    if (auto error = create_accounts_dir(token_path->parent_path())) {
        return tl::unexpected(invalid_session_error("écriture de la session: " + error.message()));
    }
    // The token is written under the lock with the index entry that names it: a removal of the
    // account then finds both or neither, and no removed account's token comes back after it.
    const std::string tmp_name = player.uuid + std::string(token_tmp_extension);
    if (auto error =
            write_file_atomic(*token_path, token.bytes, FileAccess::owner_only, tmp_name)) {
        return tl::unexpected(invalid_session_error("écriture de la session: " + error.message()));
    }
    AccountIndex index = read_account_index(app);
    const auto entry = std::ranges::find(index.accounts, player.uuid, &PlayerIdentity::uuid);
    if (entry != index.accounts.end()) {
        entry->username = player.username;
    } else {
        index.accounts.push_back(player);
    }
    index.active = player.uuid;
    if (auto written = write_account_index(app, index, held); !written) {
        return tl::unexpected(invalid_session_error(written.error()));
    }
    return {};
}

Result<void> persist_session(Shell& app, const PlayerIdentity& player,
                             std::string_view refresh_token) {
    if (const auto token_path = account_token_path(app, player.uuid); !token_path) {
        return tl::unexpected(invalid_session_error(token_path.error()));
    }
    const auto sealed = seal_refresh_token(refresh_token);
    if (!sealed) {
        return tl::unexpected(sealed.error());
    }
    const AccountStoreLock held;
    return store_session(app, player, *sealed, held);
}

std::optional<ActiveAccount> load_active_account(Shell& app) {
    AccountIndex index = read_account_index(app);
    if (!index.active) {
        return std::nullopt;
    }
    const auto path = account_token_path(app, *index.active);
    if (!path) {
        return std::nullopt;
    }
    auto token = read_token_file(*path);
    if (!token) {
        return std::nullopt;
    }
    return ActiveAccount{std::move(*index.active), std::move(*token)};
}

void forget_active_account(Shell& app, const AccountStoreLock& held) {
    const AccountIndex before = read_account_index(app);
    if (!before.active) {
        return;
    }
    remove_account_files(app, *before.active, held);
    AccountIndex after = read_account_index(app);
    if (after.active) {
        return; // the removal could not rewrite the index
    }
    if (!after.accounts.empty()) {
        after.active = after.accounts.front().uuid;
    }
    // This never fails (see the header): an index that cannot be written stays as it is on disk.
    static_cast<void>(write_account_index(app, after, held));
}

void remove_account_files(Shell& app, std::string_view uuid, const AccountStoreLock& held) {
    delete_token_file(app, uuid);
    AccountIndex index = read_account_index(app);
    std::erase_if(index.accounts,
                  [uuid](const PlayerIdentity& account) { return account.uuid == uuid; });
    if (index.active == uuid) {
        index.active.reset();
    }
    // This never fails (see the header): an index that cannot be written stays as it is on disk.
    static_cast<void>(write_account_index(app, index, held));
}

} // namespace qv::auth
