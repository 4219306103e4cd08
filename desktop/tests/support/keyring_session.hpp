#pragma once

#include "support/test_rerun.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <sys/types.h>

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

// What leads a program to the desktop session it was started from: its displays, its X
// authority, its accessibility bus and its keyring's control folder. The private keyring's bus,
// daemon and the services they start get none of them: a prompt that the keyring opens (to unlock
// a locked keyring) fails at once instead of waiting on the developer's screen.
inline constexpr std::array user_session_variables{"DISPLAY",
                                                   "WAYLAND_DISPLAY",
                                                   "WAYLAND_SOCKET",
                                                   "XAUTHORITY",
                                                   "AT_SPI_BUS_ADDRESS",
                                                   "GNOME_KEYRING_CONTROL",
                                                   "DBUS_STARTER_ADDRESS",
                                                   "DBUS_STARTER_BUS_TYPE"};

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
    EnvironmentChanges session{{"HOME", (scratch / "home").string()},
                               {"XDG_DATA_HOME", (scratch / "data").string()},
                               {"XDG_CONFIG_HOME", (scratch / "config").string()},
                               {"XDG_CACHE_HOME", (scratch / "cache").string()},
                               {"XDG_RUNTIME_DIR", (scratch / "runtime").string()},
                               {private_bus_marker, "1"}};
    for (const char* name : user_session_variables) {
        session.emplace_back(name, std::nullopt);
    }
    const auto result = rerun_current_test({"dbus-run-session", "--", "sh", "-c", script, "sh"},
                                           session, scratch / "output.txt");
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

// What a `gdbus call --session` with these arguments prints.
inline std::string session_bus_call(const std::string& arguments) {
    std::string printed;
    FILE* call = ::popen(("gdbus call --session " + arguments).c_str(), "r");
    if (call == nullptr) {
        return printed;
    }
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), call) != nullptr) {
        printed += chunk.data();
    }
    ::pclose(call);
    return printed;
}

// The process that owns `name` on the session bus (for "org.freedesktop.DBus", the bus's own
// daemon), or 0 when none does.
inline pid_t session_bus_name_owner(const std::string& name) {
    const std::string printed =
        session_bus_call("--dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
                         "org.freedesktop.DBus.GetConnectionUnixProcessID " +
                         name);
    std::smatch found;
    if (!std::regex_search(printed, found, std::regex(R"(\(uint32 (\d+),\))"))) {
        return 0;
    }
    return static_cast<pid_t>(std::stoul(found[1]));
}

} // namespace qv::testing_support
