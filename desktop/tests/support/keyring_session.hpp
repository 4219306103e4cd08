#pragma once

#include "support/test_rerun.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace qv::testing_support {

// Test programs never reach the developer's own keyring: unless a test started a private session
// bus for this process, D-Bus calls go to an address where nothing listens, as on a computer
// without a Secret Service.
inline constexpr const char* private_bus_marker = "QV_TEST_PRIVATE_BUS";
inline const bool keyring_isolated = [] {
    if (std::getenv(private_bus_marker) == nullptr) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-no-bus", 1);
    }
    return true;
}();

// Exit code of a rerun whose private keyring could not start.
inline constexpr int keyring_not_started = 77;

// Runs the current test again inside a private session bus (dbus-run-session) where
// gnome-keyring-daemon serves the Secret Service with an unlocked login keyring, in a home and
// XDG folders of its own under `scratch`. Skips the test only when the keyring cannot start.
inline void rerun_in_private_keyring(const std::filesystem::path& scratch) {
    for (const char* folder : {"home", "data", "config", "cache", "runtime"}) {
        std::filesystem::create_directories(scratch / folder);
    }
    std::filesystem::permissions(scratch / "runtime", std::filesystem::perms::owner_all);
    // A keyring created with an empty password asks a prompter, which needs a display.
    const std::string script = "printf '%s' test-keyring | gnome-keyring-daemon --unlock "
                               "--components=secrets >/dev/null || exit 77\nexec \"$@\"";
    const auto result = rerun_current_test({"dbus-run-session", "--", "sh", "-c", script, "sh"},
                                           {{"HOME", (scratch / "home").string()},
                                            {"XDG_DATA_HOME", (scratch / "data").string()},
                                            {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                            {"XDG_CACHE_HOME", (scratch / "cache").string()},
                                            {"XDG_RUNTIME_DIR", (scratch / "runtime").string()},
                                            {private_bus_marker, "1"}},
                                           scratch / "output.txt");
    if (!result) {
        GTEST_SKIP() << "dbus-run-session cannot start: the private keyring test needs the "
                        "packages dbus-daemon and gnome-keyring";
    }
    if (result->exit_code == keyring_not_started) {
        GTEST_SKIP() << "gnome-keyring-daemon cannot start:\n" << result->output;
    }
    EXPECT_EQ(result->exit_code, 0) << result->output;
    EXPECT_NE(result->output.find("[  PASSED  ] 1 test."), std::string::npos) << result->output;
}

} // namespace qv::testing_support
