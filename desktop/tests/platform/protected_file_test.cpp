/*
 * Tests protect_bytes, unprotect_bytes and is_protected, which seal secrets such as refresh tokens
 * with a per-user key kept in the system keyring. Bytes without the seal's leading marker pass
 * through unprotect_bytes unchanged. Sealed bytes that are cut short, carry an unknown version
 * byte or find no key give an error text instead. Tests that need a real keyring, or a fresh
 * process for the once-per-process log line, rerun the current test in a child process and check
 * that it passed; in_rerun tells the two runs apart.
 */
#include "core/app_paths.hpp"
#include "core/launcher_log.hpp"
#include "platform/protected_file.hpp"
#include "platform/secret_store.hpp"
#include "support/keyring_session.hpp"
#include "support/log_texts.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::platform {
namespace {

using testing_support::in_rerun;
using testing_support::launcher_texts;
using testing_support::TempFolder;

// Account name, under app_identifier, that holds the protection key; the real-keyring test reads
// and clears it there.
constexpr std::string_view key_user = "file-protection-key";

// Counts the launcher log texts equal to keyring_unavailable_log_line.
long count_unavailable_lines() {
    const auto texts = launcher_texts();
    return std::ranges::count(texts, std::string(keyring_unavailable_log_line));
}

TEST(ProtectedFileTest, PlainTextFromEarlierVersionsComesBackUnchanged) {
    for (const std::string& plain :
         std::vector<std::string>{"", "M.C507_BAY.0.U.-token\n", "  spaced  ", "\xc3\xa9t\xc3\xa9",
                                  std::string("with\0nul", 8)}) {
        // None of these starts with the seal marker, so each is taken as plain and returned
        // exactly, NUL byte included.
        EXPECT_FALSE(is_protected(plain));
        EXPECT_EQ(unprotect_bytes(plain), plain);
    }
}

TEST(ProtectedFileTest, SealedBytesThatCannotBeOpenedGiveATextAndNoBytes) {
    const std::string marker = "\xffQVPF\x01";
    // The marker plus 20 bytes is too short to be a whole seal, while 40 bytes after the marker is
    // long enough to reach the key lookup, as the checks below show.
    const std::string truncated = marker + std::string(20, 'x');
    ASSERT_TRUE(is_protected(truncated));
    EXPECT_EQ(unprotect_bytes(truncated), tl::unexpected(std::string("fichier protégé tronqué")));

    // A different byte right after the marker's letters is refused as an unknown format before any
    // key is needed.
    EXPECT_EQ(unprotect_bytes("\xffQVPF\x02" + std::string(40, 'x')),
              tl::unexpected(std::string("fichier protégé d'un format inconnu")));

    // Whole in shape, but no keyring answers here.
    const auto opened = unprotect_bytes(marker + std::string(40, 'x'));
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("clé de protection indisponible : ")) << opened.error();
}

// Runs in a process of its own, where the once-per-process line has not been written yet.
TEST(ProtectedFileTest, WithoutAKeyringTheBytesStayPlainAndTheLogSaysSoOnce) {
    // The parent only launches the child and reads its gtest summary; the real checks run in the
    // child, whose log has not yet written the line.
    if (!in_rerun()) {
        TempFolder scratch;
        const auto result =
            testing_support::rerun_current_test({}, {}, scratch.path() / "output.txt");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exit_code, 0) << result->output;
        EXPECT_NE(result->output.find("[  PASSED  ] 1 test."), std::string::npos) << result->output;
        return;
    }
    // Clears the in-process launcher log so the count below sees only this run's lines.
    reset_launcher_log_for_tests();
    ::testing::internal::CaptureStderr();
    const auto first = protect_bytes("first-refresh-token");
    const auto second = protect_bytes("second-refresh-token");
    const std::string console = ::testing::internal::GetCapturedStderr();

    // Without a keyring, protect_bytes still succeeds and returns its input unchanged, so the
    // token is stored plain rather than lost.
    EXPECT_EQ(first, "first-refresh-token");
    EXPECT_EQ(second, "second-refresh-token");
    // Two calls give one log line and one stderr line, and the token text never reaches the
    // console.
    EXPECT_EQ(count_unavailable_lines(), 1);
    EXPECT_TRUE(console.starts_with("[trousseau] indisponible : ")) << console;
    EXPECT_EQ(std::ranges::count(console, '\n'), 1) << console;
    EXPECT_EQ(console.find("refresh-token"), std::string::npos);
}

TEST(ProtectedFileTest, SealsAndOpensWithAPerUserKeyInARealKeyring) {
    if (!in_rerun()) {
        TempFolder scratch;
        testing_support::rerun_in_private_keyring(scratch.path());
        return;
    }
    reset_launcher_log_for_tests();
    const std::string plain = "M.C507_BAY.0.U.-refresh-token-\xc3\xa9";
    const auto sealed = protect_bytes(plain);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(is_protected(*sealed));
    // No readable part of the token shows in the sealed bytes.
    EXPECT_EQ(sealed->find("refresh-token"), std::string::npos);
    EXPECT_EQ(unprotect_bytes(*sealed), plain);

    // The key was created on first use, and a second seal draws a new nonce under the same key.
    const auto key = lookup_secret(app_identifier, key_user);
    ASSERT_TRUE(key && key->has_value());
    // The key stored in the keyring is 64 characters long.
    EXPECT_EQ((*key)->size(), 64U);
    const auto again = protect_bytes(plain);
    ASSERT_TRUE(again);
    // The same plaintext seals to different bytes, yet the stored key is unchanged and both seals
    // open.
    EXPECT_NE(*again, *sealed);
    EXPECT_EQ(*lookup_secret(app_identifier, key_user), *key);
    EXPECT_EQ(unprotect_bytes(*again), plain);

    // Any changed byte, in the version, the nonce, the body or the tag, is refused.
    for (const std::size_t position :
         {std::size_t{5}, std::size_t{6}, std::size_t{20}, sealed->size() - 1}) {
        std::string damaged = *sealed;
        damaged[position] = static_cast<char>(damaged[position] ^ 0x01);
        EXPECT_FALSE(unprotect_bytes(damaged)) << "byte " << position;
    }

    // Without its key a sealed file cannot be opened; the next seal makes a new key.
    ASSERT_TRUE(clear_secret(app_identifier, key_user));
    EXPECT_EQ(unprotect_bytes(*sealed),
              tl::unexpected(std::string(
                  "clé de protection indisponible : clé de protection absente du trousseau")));
    const auto under_new_key = protect_bytes(plain);
    ASSERT_TRUE(under_new_key);
    EXPECT_TRUE(is_protected(*under_new_key));
    EXPECT_EQ(unprotect_bytes(*under_new_key), plain);
    EXPECT_FALSE(unprotect_bytes(*sealed));
    // With a working keyring, the unavailable line is never written.
    EXPECT_EQ(count_unavailable_lines(), 0);
}

} // namespace
} // namespace qv::platform
