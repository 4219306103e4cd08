#include "auth/accounts_store.hpp"
#include "core/launcher_log.hpp"
#include "platform/protected_file.hpp"
#include "support/headless_shell.hpp"
#include "support/keyring_session.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace qv::auth {
namespace {

namespace fs = std::filesystem;
using testing_support::in_rerun;
using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

constexpr std::string_view one_account_index = R"({
  "active": "u1",
  "accounts": [
    {
      "uuid": "u1",
      "username": "Alice"
    }
  ]
})";

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Every file under a folder with its content, to show what an operation touched.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = read_text(entry.path());
        }
    }
    return files;
}

class AccountsStoreTest : public ::testing::Test {
  protected:
    TempFolder temp;
    fs::path data = temp.path() / "data";
    fs::path dir = data / "accounts";
    HeadlessShell app{data};

    std::string index_text() const { return read_text(dir / "index.json"); }
    void write_index(std::string_view text) const { write_text(dir / "index.json", text); }
    void persist(std::string_view uuid, std::string_view username, std::string_view token) {
        ASSERT_TRUE(persist_session(app, {std::string(uuid), std::string(username)}, token))
            << uuid;
    }
    std::vector<std::string> uuids() {
        std::vector<std::string> list;
        for (const auto& account : read_account_index(app).accounts) {
            list.push_back(account.uuid);
        }
        return list;
    }
};

TEST_F(AccountsStoreTest, FirstSignInCreatesTheFolderTheTokenAndOneActiveEntry) {
    EXPECT_EQ(read_account_index(app), AccountIndex{});
    EXPECT_FALSE(load_active_account(app));
    EXPECT_FALSE(fs::exists(dir));

    persist("u1", "Alice", "refresh-token-u1");

    EXPECT_EQ(index_text(), one_account_index);
    EXPECT_EQ((std::vector<std::string>{"index.json", "u1.token"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }());
    const auto active = load_active_account(app);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->uuid, "u1");
    EXPECT_EQ(active->refresh_token, "refresh-token-u1");
    EXPECT_EQ(accounts_dir(app), dir);
    EXPECT_EQ(account_index_path(app), dir / "index.json");
    EXPECT_EQ(account_token_path(app, "u1"), dir / "u1.token");
}

TEST_F(AccountsStoreTest, WritesTheIndexByteForByte) {
    const struct {
        AccountIndex index;
        std::string_view text;
    } cases[] = {
        {{}, "{\n  \"active\": null,\n  \"accounts\": []\n}"},
        {{"x", {}}, "{\n  \"active\": \"x\",\n  \"accounts\": []\n}"},
        {{"b", {{"a", "Zo\xc3\xa9 \"le\" \\ chef/\x01"}, {"b", "Bob\t"}}},
         "{\n  \"active\": \"b\",\n  \"accounts\": [\n    {\n      \"uuid\": \"a\",\n"
         "      \"username\": \"Zo\xc3\xa9 \\\"le\\\" \\\\ chef/\\u0001\"\n    },\n"
         "    {\n      \"uuid\": \"b\",\n      \"username\": \"Bob\\t\"\n    }\n  ]\n}"},
    };
    for (const auto& test : cases) {
        ASSERT_TRUE(write_account_index(app, test.index, AccountStoreLock{}));
        EXPECT_EQ(index_text(), test.text);
        EXPECT_EQ(read_account_index(app), test.index);
    }
    EXPECT_FALSE(fs::exists(dir / "index.json.tmp"));
}

TEST_F(AccountsStoreTest, ReadsIndexesInOtherShapesAndTreatsMalformedOnesAsEmpty) {
    const AccountIndex bob{"b", {{"b", "Bob"}}};
    const struct {
        std::string text;
        AccountIndex expected;
    } cases[] = {
        {" \n{\"accounts\":[{\"username\":\"Bob\",\"extra\":[1],\"uuid\":\"b\"}],\"more\":{},"
         "\"active\":\"b\"}\n\t",
         bob},
        {R"({"accounts":[{"uuid":"b","username":"Bob"}]})", {std::nullopt, {{"b", "Bob"}}}},
        {R"({"active":null,"accounts":[{"uuid":"b","username":"Bob"}]})",
         {std::nullopt, {{"b", "Bob"}}}},
        {R"({"accounts":[]})", {}},
        {R"({"active":"gone","accounts":[]})", {"gone", {}}},
        // Malformed: each reads as the empty index.
        {R"({"active":"b"})", {}},
        {R"({"active":"b","accounts":[{"uuid":"b"}]})", {}},
        {R"({"active":"b","accounts":[{"username":"Bob"}]})", {}},
        {R"({"active":"b","accounts":[{"uuid":"b","uuid":"c","username":"Bob"}]})", {}},
        {R"({"active":"b","active":"b","accounts":[{"uuid":"b","username":"Bob"}]})", {}},
        {R"({"active":5,"accounts":[{"uuid":"b","username":"Bob"}]})", {}},
        {R"({"active":"b","accounts":[{"uuid":"b","username":7}]})", {}},
        {R"({"active":"b","accounts":[{"uuid":null,"username":"Bob"}]})", {}},
        {R"({"active":"b","accounts":{"uuid":"b","username":"Bob"}})", {}},
        {R"({"active":"b","accounts":["b"]})", {}},
        {R"({"active":"b","accounts":[{"uuid":"b","username":"Bob"}]} x)", {}},
        {R"({"active":"b","accounts":[{"uuid":"b","username":"Bob"}]}{})", {}},
        {"{\"active\":\"b\",\"accounts\":[{\"uuid\":\"b\",\"username\":\"Bob\xff\"}]}", {}},
        {R"([{"uuid":"b","username":"Bob"}])", {}},
        {"", {}},
    };
    for (const auto& test : cases) {
        write_index(test.text);
        EXPECT_EQ(read_account_index(app), test.expected) << test.text;
    }
}

TEST_F(AccountsStoreTest, ASignInAfterACorruptIndexKeepsOnlyTheNewAccount) {
    persist("old", "Old", "t-old");
    write_index("{\"active\": \"old\", \"accounts\": [");
    persist("u1", "Alice", "t-u1");
    EXPECT_EQ(index_text(), one_account_index);
}

TEST_F(AccountsStoreTest, SigningInAgainRenamesTheEntryInPlaceAndMakesItActive) {
    persist("a", "Alice", "t-a");
    persist("b", "Bob", "t-b");
    persist("a", "Alicia", "t-a2");
    EXPECT_EQ(read_account_index(app), (AccountIndex{"a", {{"a", "Alicia"}, {"b", "Bob"}}}));
    EXPECT_EQ(read_token_file(dir / "a.token"), "t-a2");
}

TEST_F(AccountsStoreTest, DuplicateEntriesAreUpdatedFirstAndRemovedTogether) {
    write_index(R"({"active":null,"accounts":[{"uuid":"a","username":"X"},)"
                R"({"uuid":"b","username":"B"},{"uuid":"a","username":"Y"}]})");
    persist("a", "Z", "t-a");
    EXPECT_EQ(read_account_index(app), (AccountIndex{"a", {{"a", "Z"}, {"b", "B"}, {"a", "Y"}}}));
    remove_account_files(app, "a", AccountStoreLock{});
    EXPECT_EQ(read_account_index(app), (AccountIndex{std::nullopt, {{"b", "B"}}}));
}

TEST_F(AccountsStoreTest, ReadsPlainTokenFilesOfEarlierVersionsTrimmed) {
    const struct {
        std::string content;
        std::optional<std::string> token;
    } cases[] = {
        {"M.C507_BAY.0.U.-token\n", "M.C507_BAY.0.U.-token"},
        {" \t tok \r\n", "tok"},
        {"\xc2\xa0tok\xe3\x80\x80", "tok"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"tok\xff", std::nullopt},
    };
    for (const auto& test : cases) {
        write_text(dir / "a.token", test.content);
        EXPECT_EQ(read_token_file(dir / "a.token"), test.token) << test.content;
    }
    EXPECT_EQ(read_token_file(dir / "missing.token"), std::nullopt);
}

// An entry that is not a regular file in the place of the index or of a token (a link included,
// even to a good one) reads at once as no index and no token.
TEST_F(AccountsStoreTest, AnIndexOrTokenThatIsNotAFileReadsAsNoneAtOnce) {
    using testing_support::OddEntry;
    const fs::path good_index = temp.path() / "index.json";
    const fs::path good_token = temp.path() / "a.token";
    write_text(good_index, one_account_index);
    write_text(good_token, "tok");
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        fs::remove_all(dir);
        if (!testing_support::make_odd_entry(dir / "index.json", kind, good_index) ||
            !testing_support::make_odd_entry(dir / "a.token", kind, good_token)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        AccountIndex index{"x", {{"x", "X"}}};
        std::optional<std::string> token = "x";
        ASSERT_TRUE(testing_support::answers_at_once([&] { index = read_account_index(app); },
                                                     dir / "index.json"));
        ASSERT_TRUE(testing_support::answers_at_once(
            [&] { token = read_token_file(dir / "a.token"); }, dir / "a.token"));
        EXPECT_EQ(index, AccountIndex{});
        EXPECT_EQ(token, std::nullopt);
    }
}

TEST_F(AccountsStoreTest, AnActiveAccountWithoutItsTokenFileLoadsAsNoneAndStaysListed) {
    persist("a", "Alice", "t-a");
    fs::remove(dir / "a.token");
    EXPECT_FALSE(load_active_account(app));
    EXPECT_EQ(uuids(), std::vector<std::string>{"a"});

    write_text(dir / "a.token", "   ");
    EXPECT_FALSE(load_active_account(app));
}

TEST_F(AccountsStoreTest, RemovingTheActiveAccountLeavesNoneActive) {
    persist("a", "Alice", "t-a");
    persist("b", "Bob", "t-b");
    remove_account_files(app, "b", AccountStoreLock{});
    EXPECT_FALSE(fs::exists(dir / "b.token"));
    EXPECT_TRUE(fs::exists(dir / "a.token"));
    EXPECT_EQ(read_account_index(app), (AccountIndex{std::nullopt, {{"a", "Alice"}}}));
    EXPECT_FALSE(load_active_account(app));
}

TEST_F(AccountsStoreTest, RemovingAnUnknownAccountRewritesTheIndexUnchanged) {
    write_index(R"({"accounts":[{"uuid":"a","username":"Alice"}],"active":"a"})");
    remove_account_files(app, "zz", AccountStoreLock{});
    EXPECT_EQ(index_text(), "{\n  \"active\": \"a\",\n  \"accounts\": [\n    {\n      \"uuid\": "
                            "\"a\",\n      \"username\": \"Alice\"\n    }\n  ]\n}");
}

TEST_F(AccountsStoreTest, SignOutRemovesTheActiveAccountAndActivatesTheFirstRemaining) {
    persist("A", "Anna", "t-A");
    persist("B", "Ben", "t-B");
    persist("C", "Cleo", "t-C");
    persist("A", "Anna", "t-A");

    forget_active_account(app, AccountStoreLock{});
    EXPECT_EQ(read_account_index(app), (AccountIndex{"B", {{"B", "Ben"}, {"C", "Cleo"}}}));
    EXPECT_FALSE(fs::exists(dir / "A.token"));
    EXPECT_EQ(load_active_account(app)->refresh_token, "t-B");

    forget_active_account(app, AccountStoreLock{});
    forget_active_account(app, AccountStoreLock{});
    EXPECT_EQ(index_text(), "{\n  \"active\": null,\n  \"accounts\": []\n}");
    EXPECT_EQ(files_under(dir).size(), 1U);
}

TEST_F(AccountsStoreTest, SignOutWithoutAnActiveAccountChangesNothing) {
    const std::string text = R"({"active":null,"accounts":[{"uuid":"a","username":"Alice"}]})";
    write_index(text);
    write_text(dir / "a.token", "t-a");
    forget_active_account(app, AccountStoreLock{});
    EXPECT_EQ(index_text(), text);
    EXPECT_TRUE(fs::exists(dir / "a.token"));
}

TEST_F(AccountsStoreTest, IdentifiersThatAreNotPlainFileNamesReachNoFile) {
    persist("good", "Good", "t-good");
    write_text(data / "outside.token", "outside");
    write_text(temp.path() / "outside.token", "outside");
    write_text(dir / "b.token", "t-b");
    const auto before = files_under(temp.path());

    for (const std::string& uuid :
         {std::string(""), std::string("."), std::string(".."), std::string("..."),
          std::string("a/b"), std::string("../outside"), std::string("../../outside"),
          std::string("a\\b"), std::string("..\\outside"), std::string("a:b"), std::string("c:"),
          std::string("index.json\0", 11), std::string("b\0/x", 4)}) {
        EXPECT_FALSE(account_token_path(app, uuid)) << uuid;
        ::testing::internal::CaptureStderr();
        const auto persisted = persist_session(app, {uuid, "Evil"}, "t-evil");
        const std::string console = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(persisted);
        EXPECT_EQ(persisted.error(),
                  command_error(CommandErrorKind::invalid_session, invalid_session_message));
        EXPECT_EQ(console, "[auth] session locale invalide: identifiant de compte refusé comme "
                           "nom de fichier\n");
        remove_account_files(app, uuid, AccountStoreLock{});
    }
    EXPECT_EQ(files_under(temp.path()), before);
}

TEST_F(AccountsStoreTest, WithoutADataFolderNothingIsReadOrWritten) {
    HeadlessShell no_data;
    const std::string expected = "dossier de données introuvable: aucun dossier de données";
    EXPECT_EQ(accounts_dir(no_data), tl::unexpected(expected));
    EXPECT_EQ(account_index_path(no_data), tl::unexpected(expected));
    EXPECT_EQ(account_token_path(no_data, "a"), tl::unexpected(expected));
    EXPECT_EQ(write_account_index(no_data, {}, AccountStoreLock{}), tl::unexpected(expected));
    EXPECT_EQ(read_account_index(no_data), AccountIndex{});
    EXPECT_FALSE(load_active_account(no_data));
    forget_active_account(no_data, AccountStoreLock{});
    remove_account_files(no_data, "a", AccountStoreLock{});

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(persist_session(no_data, {"a", "Alice"}, "t-a"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[auth] session locale invalide: " + expected + "\n");
}

TEST_F(AccountsStoreTest, WriteFailuresAreReportedWithTheirStepAndNoToken) {
    // The folder "accounts" is a file.
    write_text(dir, "not a folder");
    EXPECT_TRUE(write_account_index(app, {}, AccountStoreLock{})
                    .error()
                    .starts_with("création du dossier de comptes: "));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(persist_session(app, {"a", "Alice"}, "secret-refresh-token"));
    std::string console = "\n" + ::testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("\n[auth] session locale invalide: écriture de la session: "),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("secret-refresh-token"), std::string::npos);

    // index.json is a folder: the token is stored, the index cannot be.
    fs::remove(dir);
    fs::create_directories(dir / "index.json");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(persist_session(app, {"a", "Alice"}, "secret-refresh-token"));
    console = "\n" + ::testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("\n[auth] session locale invalide: écriture de l'index: "),
              std::string::npos)
        << console;
    EXPECT_EQ(read_token_file(dir / "a.token"), "secret-refresh-token");

    // Removal and sign-out go on past a failed index write.
    remove_account_files(app, "a", AccountStoreLock{});
    EXPECT_FALSE(fs::exists(dir / "a.token"));
    forget_active_account(app, AccountStoreLock{});
}

// A folder left with wider rights (by hand, or by an earlier version) is closed to other users
// before a token or the index goes in.
TEST_F(AccountsStoreTest, AnAccountsFolderWithWiderRightsIsMadeOwnerOnlyByEachWrite) {
    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"sign-in", [this] { persist("a", "Alice", "t-a"); }},
        {"index", [this] { EXPECT_TRUE(write_account_index(app, {}, AccountStoreLock{})); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms(0755), fs::perm_options::replace);
        write();
        EXPECT_EQ(mode_of(dir), 0700U);
    }
}

// Overlapping changes from several threads all reach the index.
TEST_F(AccountsStoreTest, ConcurrentSignInsLoseNoAccount) {
    constexpr int threads = 8;
    constexpr int per_thread = 6;
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([this, t] {
                for (int i = 0; i < per_thread; ++i) {
                    const std::string uuid = "u" + std::to_string(t) + "-" + std::to_string(i);
                    EXPECT_TRUE(persist_session(app, {uuid, "Player"}, "t-" + uuid));
                    if (i % 3 == 2) {
                        remove_account_files(app, uuid, AccountStoreLock{});
                    }
                }
            });
        }
    }
    const AccountIndex index = read_account_index(app);
    EXPECT_EQ(index.accounts.size(), static_cast<std::size_t>(threads * per_thread * 2 / 3));
    for (const auto& account : index.accounts) {
        EXPECT_EQ(read_token_file(dir / (account.uuid + ".token")), "t-" + account.uuid);
    }

    // A caller holding the lock makes its changes through it.
    const auto sealed = seal_refresh_token("t-held");
    ASSERT_TRUE(sealed);
    const AccountStoreLock held;
    ASSERT_TRUE(store_session(app, {"held", "Held"}, *sealed, held));
    forget_active_account(app, held);
    EXPECT_EQ(uuids().size(), index.accounts.size());
}

// In a process of its own, so that the once-per-process log line is this test's.
TEST_F(AccountsStoreTest, WithoutAKeyringTokenFilesAreOwnerOnlyAndTheLogSaysSoOnce) {
    if (!in_rerun()) {
        const auto result = testing_support::rerun_current_test({}, {}, temp.path() / "output.txt");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exit_code, 0) << result->output;
        EXPECT_NE(result->output.find("[  PASSED  ] 1 test."), std::string::npos) << result->output;
        return;
    }
    reset_launcher_log_for_tests();
    ::testing::internal::CaptureStderr();
    persist("a", "Alice", "refresh-token-of-alice");
    persist("b", "Bob", "refresh-token-of-bob");
    const std::string console = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(read_text(dir / "a.token"), "refresh-token-of-alice");
    EXPECT_EQ(mode_of(dir), 0700U);
    EXPECT_EQ(mode_of(dir / "a.token"), 0600U);
    EXPECT_EQ(mode_of(dir / "b.token"), 0600U);
    EXPECT_EQ(mode_of(dir / "index.json"), 0600U);
    EXPECT_EQ(
        mode_of(data), 0755U & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    EXPECT_EQ(load_active_account(app)->refresh_token, "refresh-token-of-bob");

    const auto texts = launcher_texts();
    EXPECT_EQ(std::ranges::count(texts, std::string(platform::keyring_unavailable_log_line)), 1);
    for (const auto& text : texts) {
        EXPECT_EQ(text.find("refresh-token"), std::string::npos) << text;
    }
    EXPECT_EQ(console.find("refresh-token"), std::string::npos) << console;
}

TEST_F(AccountsStoreTest, WithAKeyringTokenFilesAreSealedAndPlainOnesStillRead) {
    if (!in_rerun()) {
        testing_support::rerun_in_private_keyring(temp.path() / "keyring");
        return;
    }
    reset_launcher_log_for_tests();
    persist("a", "Alice", "refresh-token-of-alice");
    const std::string stored = read_text(dir / "a.token");
    EXPECT_TRUE(platform::is_protected(stored));
    EXPECT_EQ(stored.find("refresh-token-of-alice"), std::string::npos);
    EXPECT_EQ(mode_of(dir / "a.token"), 0600U);
    EXPECT_EQ(load_active_account(app)->refresh_token, "refresh-token-of-alice");

    write_text(dir / "legacy.token", "legacy-refresh-token\n");
    EXPECT_EQ(read_token_file(dir / "legacy.token"), "legacy-refresh-token");

    // A sealed file that cannot be opened counts as no token, says why, and stays on disk.
    std::string damaged = stored;
    damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
    write_text(dir / "a.token", damaged);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_active_account(app));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[comptes] jeton illisible (a.token) : fichier protégé altéré ou scellé avec une "
              "autre clé\n");
    EXPECT_EQ(read_text(dir / "a.token"), damaged);
    EXPECT_EQ(
        std::ranges::count(launcher_texts(), std::string(platform::keyring_unavailable_log_line)),
        0);
}

} // namespace
} // namespace qv::auth
