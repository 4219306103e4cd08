#pragma once

#include "support/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace qv::testing_support {

// Test programs never reach the developer's own keyring: unless a test started a private session
// bus for this process, D-Bus calls go to an address where nothing listens, as on a computer
// without a Secret Service.
inline constexpr const char* private_bus_marker = "QV_TEST_PRIVATE_BUS";
inline constexpr const char* rerun_marker = "QV_TEST_RERUN";
inline const bool keyring_isolated = [] {
    if (std::getenv(private_bus_marker) == nullptr) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-no-bus", 1);
    }
    return true;
}();

// True in the process that rerun_current_test started.
inline bool in_rerun() {
    return std::getenv(rerun_marker) != nullptr;
}

struct RerunResult {
    int exit_code = -1;
    std::string output; // standard output and error together
};

// Exit code of a rerun whose private keyring could not start.
inline constexpr int keyring_not_started = 77;

// Runs the current test again in a new process of this test program, with `wrapper` (a command
// that ends by running the arguments after it) in front and these variables added to the
// environment. Gives nullopt when the wrapper cannot be started at all.
inline std::optional<RerunResult>
rerun_current_test(const std::vector<std::string>& wrapper,
                   const std::vector<std::pair<std::string, std::string>>& variables,
                   const std::filesystem::path& output_file) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = wrapper;
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." +
                        test->name());

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(rerun_marker) + "=1");
    for (const auto& [name, value] : variables) {
        std::erase_if(environment,
                      [&name](const std::string& entry) { return entry.starts_with(name + "="); });
        environment.push_back(name + "=" + value);
    }

    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts) {
            list.push_back(text.data());
        }
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    RerunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = read_text(output_file);
    return result;
}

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
