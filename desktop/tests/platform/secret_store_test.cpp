#include "platform/secret_store.hpp"
#include "support/keyring_session.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace qv::platform {
namespace {

using testing_support::in_rerun;
using testing_support::TempFolder;

constexpr std::string_view test_service = "com.quorvel.portal.test";

std::optional<std::string> looked_up(std::string_view service, std::string_view user) {
    auto found = lookup_secret(service, user);
    EXPECT_TRUE(found) << found.error();
    return found ? *found : std::nullopt;
}

TEST(SecretStoreTest, EveryCallFailsWithATextWhenNoSecretServiceAnswers) {
    const auto stored = store_secret(test_service, "alice", "s3cret-value");
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().starts_with("écriture dans le trousseau du système : "))
        << stored.error();
    EXPECT_EQ(stored.error().find("s3cret-value"), std::string::npos);

    const auto found = lookup_secret(test_service, "alice");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("lecture du trousseau du système : ")) << found.error();

    const auto cleared = clear_secret(test_service, "alice");
    ASSERT_FALSE(cleared);
    EXPECT_TRUE(cleared.error().starts_with("suppression dans le trousseau du système : "))
        << cleared.error();
}

TEST(SecretStoreTest, NamesAndSecretsWithANulByteAreRefused) {
    const std::string with_nul("a\0b", 3);
    EXPECT_FALSE(store_secret(test_service, "alice", with_nul));
    EXPECT_FALSE(store_secret(with_nul, "alice", "x"));
    EXPECT_FALSE(lookup_secret(test_service, with_nul));
    EXPECT_FALSE(clear_secret(with_nul, "alice"));
}

// A bus that accepts the connection and never says a word: the call gives up at its time-out
// instead of waiting for ever.
TEST(SecretStoreTest, ABusThatNeverAnswersEndsTheCallAtTheTimeOut) {
    if (in_rerun()) {
        const auto found = lookup_secret(test_service, "alice");
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().find("ne répond pas"), std::string::npos) << found.error();
        return;
    }
    TempFolder scratch;
    const auto socket_path = scratch.path() / "silent-bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    const auto result = testing_support::rerun_current_test(
        {},
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path.string()},
         {testing_support::private_bus_marker, "1"}},
        scratch.path() / "output.txt");
    ::close(listener);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 0) << result->output;
    EXPECT_NE(result->output.find("[  PASSED  ] 1 test."), std::string::npos) << result->output;
}

TEST(SecretStoreTest, StoresFindsReplacesAndClearsSecretsInARealKeyring) {
    if (!in_rerun()) {
        TempFolder scratch;
        testing_support::rerun_in_private_keyring(scratch.path());
        return;
    }
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>());

    ASSERT_TRUE(store_secret(test_service, "alice", "première valeur"));
    ASSERT_TRUE(store_secret(test_service, "bob", "valeur de bob"));
    ASSERT_TRUE(store_secret("com.quorvel.portal", "manifest-signing-key", "clé"));
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>("première valeur"));

    ASSERT_TRUE(store_secret(test_service, "alice", "seconde valeur"));
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>("seconde valeur"));
    EXPECT_EQ(looked_up(test_service, "bob"), std::optional<std::string>("valeur de bob"));
    EXPECT_EQ(looked_up("com.quorvel.portal", "manifest-signing-key"),
              std::optional<std::string>("clé"));
    EXPECT_EQ(looked_up("com.quorvel.portal", "alice"), std::optional<std::string>());

    ASSERT_TRUE(clear_secret(test_service, "alice"));
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>());
    EXPECT_TRUE(clear_secret(test_service, "alice"));
    EXPECT_EQ(looked_up(test_service, "bob"), std::optional<std::string>("valeur de bob"));
}

} // namespace
} // namespace qv::platform
