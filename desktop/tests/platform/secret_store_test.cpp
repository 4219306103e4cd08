/*
 * Tests store_secret, lookup_secret and clear_secret, which keep secrets in the system keyring
 * under a service and a user name and return failures as error texts. In the plain test run no
 * secret service is expected to answer, so every call fails. Tests that need one rerun themselves
 * in a private keyring with its own session bus. Another reruns against a socket that never
 * answers, to see the call end at its time-out. The last test checks that the private bus, its
 * keyring daemon and the test process carry the private runtime folder and none of the desktop
 * session's variables.
 */
#include "platform/secret_store.hpp"
#include "support/keyring_session.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv::platform {
namespace {

using testing_support::in_rerun;
using testing_support::TempFolder;

// A service name used only by these tests, keeping test entries apart from other services in the
// same keyring.
constexpr std::string_view test_service = "com.quorvel.portal.test";

// A failed lookup records a test failure and reads as not found, so the comparisons below see only
// the optional value.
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
    // The error text never echoes the secret it failed to store.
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
    // A NUL byte in the secret, the service or the user name makes storing, looking up and
    // clearing all fail.
    EXPECT_FALSE(store_secret(test_service, "alice", with_nul));
    EXPECT_FALSE(store_secret(with_nul, "alice", "x"));
    EXPECT_FALSE(lookup_secret(test_service, with_nul));
    EXPECT_FALSE(clear_secret(with_nul, "alice"));
}

// A bus that accepts the connection and never says a word: the call gives up at its time-out
// instead of waiting for ever.
TEST(SecretStoreTest, ABusThatNeverAnswersEndsTheCallAtTheTimeOut) {
    if (in_rerun()) {
        // The child: its session bus is the silent socket, so lookup_secret must fail with a text
        // saying the keyring does not answer.
        const auto found = lookup_secret(test_service, "alice");
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().find("ne répond pas"), std::string::npos) << found.error();
        return;
    }
    TempFolder scratch;
    const auto socket_path = scratch.path() / "silent-bus";
    // The parent only binds and listens; a backlog of 8 lets the child's connect succeed without
    // any accept, and nothing is ever read or written.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating NUL, hence the strict bound; the copy
    // leaves the last byte zero from the {} initializer.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    // The child gets the socket as its session bus address and the private bus marker set.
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
    // A fresh private keyring starts with nothing stored.
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>());

    ASSERT_TRUE(store_secret(test_service, "alice", "première valeur"));
    ASSERT_TRUE(store_secret(test_service, "bob", "valeur de bob"));
    ASSERT_TRUE(store_secret("com.quorvel.portal", "manifest-signing-key", "clé"));
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>("première valeur"));

    // Storing again under the same service and user replaces the value and leaves every other
    // entry alone.
    ASSERT_TRUE(store_secret(test_service, "alice", "seconde valeur"));
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>("seconde valeur"));
    EXPECT_EQ(looked_up(test_service, "bob"), std::optional<std::string>("valeur de bob"));
    EXPECT_EQ(looked_up("com.quorvel.portal", "manifest-signing-key"),
              std::optional<std::string>("clé"));
    // Lookups match service and user together: a user stored under the test service is not found
    // under the other service.
    EXPECT_EQ(looked_up("com.quorvel.portal", "alice"), std::optional<std::string>());

    ASSERT_TRUE(clear_secret(test_service, "alice"));
    EXPECT_EQ(looked_up(test_service, "alice"), std::optional<std::string>());
    // Clearing an entry that is already gone still succeeds.
    EXPECT_TRUE(clear_secret(test_service, "alice"));
    EXPECT_EQ(looked_up(test_service, "bob"), std::optional<std::string>("valeur de bob"));
}

// Started from a desktop session, the private keyring still stays apart from it: its bus, its
// daemon (and so whatever they start, such as the prompt that unlocks a locked keyring) and the
// test inside see none of the session's display, X authority or accessibility bus.
TEST(SecretStoreTest, ThePrivateKeyringSeesNothingOfTheDesktopSessionItIsStartedFrom) {
    // Variables of a pretend desktop session; their paths don't exist, since only their presence
    // in the environment is checked.
    const testing_support::EnvironmentChanges desktop_session{
        {"DISPLAY", ":97"},
        {"WAYLAND_DISPLAY", "wayland-97"},
        {"XAUTHORITY", "/nonexistent/qv-test-desktop/Xauthority"},
        {"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-desktop/at-spi"}};
    TempFolder scratch;
    // Three runs take part. The first sets these variables and reruns. The second, started with
    // them but without the private bus, checks DISPLAY arrived and reruns into a private keyring.
    // The third does the checks inside it. A skip reported by the child becomes a skip here.
    if (!in_rerun()) {
        const auto result =
            testing_support::rerun_current_test({}, desktop_session, scratch.path() / "output.txt");
        ASSERT_TRUE(result);
        if (result->output.find("[  SKIPPED ] 1 test") != std::string::npos) {
            GTEST_SKIP() << result->output;
        }
        EXPECT_EQ(result->exit_code, 0) << result->output;
        EXPECT_NE(result->output.find("[  PASSED  ] 1 test."), std::string::npos) << result->output;
        return;
    }
    if (std::getenv(testing_support::private_bus_marker) == nullptr) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "started without the desktop session";
        testing_support::rerun_in_private_keyring(scratch.path());
        return;
    }
    // A process's variables: NAME=value entries between NUL bytes.
    const std::string nul(1, '\0');
    // Wrapping the entry in NULs on both sides matches it whole, so a longer name ending in
    // XDG_RUNTIME_DIR or a longer value cannot pass for it.
    const std::string private_runtime =
        nul + "XDG_RUNTIME_DIR=" + std::getenv("XDG_RUNTIME_DIR") + nul;
    // Pids of the processes owning the bus and secrets names on the session bus, plus this
    // process; a pid of 0 fails the check below.
    const std::map<std::string, pid_t> processes{
        {"the bus", testing_support::session_bus_name_owner("org.freedesktop.DBus")},
        {"the keyring", testing_support::session_bus_name_owner("org.freedesktop.secrets")},
        {"the test", ::getpid()}};
    for (const auto& [process, pid] : processes) {
        SCOPED_TRACE(process);
        ASSERT_NE(pid, 0);
        // /proc environ has no NUL before its first entry, so one is put in front and every entry,
        // the first included, starts after a NUL.
        const std::string environment =
            nul + testing_support::read_text("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_NE(environment.find(private_runtime), std::string::npos);
        for (const auto& [name, value] : desktop_session) {
            // Only NAME= is searched, so a desktop variable present with any value counts as seen.
            EXPECT_EQ(environment.find(nul + name + "="), std::string::npos) << name;
        }
    }
}

} // namespace
} // namespace qv::platform
