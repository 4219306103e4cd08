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
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace qv::testing_support {

inline constexpr const char* rerun_marker = "QV_TEST_RERUN";

// True in the process that start_current_test_again started.
inline bool in_rerun() {
    return std::getenv(rerun_marker) != nullptr;
}

// Variables to set in a new process's environment, or to remove from it (no value).
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts the current test again in a new process of this test program, with `wrapper` (a command
// that ends by running the arguments after it) in front and its environment changed by
// `variables`; its standard output and error go to `output_file`. posix_spawn only: no fork of
// this threaded process runs any code. Gives nullopt when the wrapper cannot be started at all.
inline std::optional<pid_t> start_current_test_again(const std::vector<std::string>& wrapper,
                                                     const EnvironmentChanges& variables,
                                                     const std::filesystem::path& output_file) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = wrapper;
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." +
                        test->name());

    // Not the shard's variables: the new process runs this one test, whatever its shard.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("GTEST_TOTAL_SHARDS=") && !text.starts_with("GTEST_SHARD_INDEX=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back(std::string(rerun_marker) + "=1");
    for (const auto& [name, value] : variables) {
        const std::string prefix = name + "=";
        std::erase_if(environment,
                      [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
        if (value) {
            environment.push_back(prefix + *value);
        }
    }

    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        list.reserve(texts.size() + 1);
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
    return child;
}

// Waits for a child to end: its exit code, or 128 plus the signal that ended it.
inline int wait_for_child(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct RerunResult {
    int exit_code = -1;
    std::string output; // standard output and error together
};

// start_current_test_again, then waits for the new process to end.
inline std::optional<RerunResult> rerun_current_test(const std::vector<std::string>& wrapper,
                                                     const EnvironmentChanges& variables,
                                                     const std::filesystem::path& output_file) {
    const auto child = start_current_test_again(wrapper, variables, output_file);
    if (!child) {
        return std::nullopt;
    }
    RerunResult result;
    result.exit_code = wait_for_child(*child);
    result.output = read_text(output_file);
    return result;
}

} // namespace qv::testing_support
