/*
 * Starts the fake game through GameProcess and checks from the outside what the child receives and
 * how its end is reported. Each test writes the fake game's instructions with FakeGameScript and
 * starts the fake java program in the fixture's instance folder. It then reads either the record
 * file the fake game writes or the two pipes taken from the process. A failed start must give the
 * system's error text and leave the number of open descriptors unchanged.
 */
#include "core/files.hpp"
#include "launch/game_process.hpp"
#include "support/fake_game.hpp"
#include "support/open_descriptors.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv::game {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAreArray;
using testing_support::fake_java_program;
using testing_support::FakeGameScript;
using testing_support::game_starter_program;
using testing_support::open_descriptor_count;
using testing_support::read_fake_game_record;
using testing_support::read_text;
using testing_support::record_value;
using testing_support::TempFolder;
using testing_support::wait_for_file;
using testing_support::write_text;

// Reads a pipe to its end.
std::string read_all(const FileDescriptor& pipe) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
        // Zero means every write end is closed. A negative result also ends the loop, so the text
        // returned can then be cut short.
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// The test takes this right after the start, so it can be compared in any order with the
// NAME=value strings the child recorded.
std::vector<std::string> launcher_environment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

class GameProcessTest : public ::testing::Test {
  protected:
    // create_directories does nothing when the folder already exists, so repeated calls return the
    // same path.
    std::filesystem::path instance() {
        std::filesystem::create_directories(folder.path() / "instance");
        return folder.path() / "instance";
    }

    TempFolder folder;
};

TEST_F(GameProcessTest, ChildGetsItsArgumentsFolderAndEnvironmentAndNoLauncherDescriptor) {
    const std::filesystem::path record = folder.path() / "record";
    FakeGameScript script(folder.path() / "script", "record " + record.string() + "\n");
    // A descriptor the launcher leaves open across exec: the child must not get it anyway.
    const FileDescriptor inheritable(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(inheritable.is_open());
    // FD_CLOEXEC is clear, so a plain exec would hand this descriptor on. The fd list checked
    // below holds only 0, 1 and 2, which shows the start closes it all the same.
    ASSERT_EQ(::fcntl(inheritable.get(), F_GETFD) & FD_CLOEXEC, 0);
    // An empty argument, one with a space and one with a line feed must each arrive as one
    // unchanged entry, which shows nothing splits or drops them on the way.
    const std::vector<std::string> arguments{"-Xmx2048M", "two words", "", "--accessToken",
                                             "line\nfeed"};

    auto game = GameProcess::start(fake_java_program, arguments, instance());
    ASSERT_TRUE(game) << game.error().message();
    const std::vector<std::string> environment = launcher_environment();
    const pid_t pid = game->id();
    ASSERT_EQ(game->wait(), ProcessEnd(ProcessExited{0}));

    const auto got = read_fake_game_record(record);
    EXPECT_EQ(record_value(got, "program"), fake_java_program.string());
    EXPECT_EQ(got.at("arg"), arguments);
    // The child records its working folder with links resolved, so the expected path goes through
    // canonical() too.
    EXPECT_EQ(record_value(got, "cwd"), std::filesystem::canonical(instance()).string());
    EXPECT_THAT(got.at("env"), UnorderedElementsAreArray(environment));
    EXPECT_THAT(got.at("fd"), ElementsAre("0", "1", "2"));
    EXPECT_EQ(record_value(got, "stdin"), "/dev/null");
    EXPECT_EQ(record_value(got, "pid"), std::to_string(pid));
    EXPECT_EQ(record_value(got, "sid"), std::to_string(pid)); // a session of its own
}

TEST_F(GameProcessTest, OutputAndErrorsArriveOnTwoPipes) {
    FakeGameScript script(folder.path() / "script", "out to output\nerr to errors\nout again\n");

    auto game = GameProcess::start(fake_java_program, {}, instance());
    ASSERT_TRUE(game) << game.error().message();
    // Both pipes are taken before reading. Each read_all returns only once the fake game has
    // exited and closed its side, and wait() comes after.
    const FileDescriptor output = game->take_output();
    const FileDescriptor errors = game->take_errors();

    // The out and err words of the script pick the stream, and the rest of the instruction line
    // with its newline is what lands there: "out to output" gives "to output\n".
    EXPECT_EQ(read_all(output), "to output\nagain\n");
    EXPECT_EQ(read_all(errors), "to errors\n");
    EXPECT_EQ(game->wait(), ProcessEnd(ProcessExited{0}));
}

struct EndCase {
    std::string instruction;
    ProcessEnd end;
};

class GameProcessEnd : public GameProcessTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(GameProcessEnd, WaitGivesTheExitCodeOrTheSignal) {
    FakeGameScript script(folder.path() / "script", "out started\n" + GetParam().instruction);

    auto game = GameProcess::start(fake_java_program, {}, instance());
    ASSERT_TRUE(game) << game.error().message();

    EXPECT_EQ(game->wait(), GetParam().end);
}

// 255 is the largest exit status a process can report. The signal cases check that a killed game
// gives ProcessKilled with the signal number instead of any exit code.
INSTANTIATE_TEST_SUITE_P(Ends, GameProcessEnd,
                         testing::Values(EndCase{"exit 0\n", ProcessExited{0}},
                                         EndCase{"exit 3\n", ProcessExited{3}},
                                         EndCase{"exit 255\n", ProcessExited{255}},
                                         EndCase{"signal SIGKILL\n", ProcessKilled{SIGKILL}},
                                         EndCase{"signal SIGSEGV\n", ProcessKilled{SIGSEGV}}));

TEST_F(GameProcessTest, StartFailuresGiveTheSystemErrorAndLeaveNothingOpen) {
    const std::filesystem::path not_executable = folder.path() / "java";
    write_text(not_executable, "#!/bin/sh\n");
    struct Case {
        std::filesystem::path program;
        std::filesystem::path working_dir;
        std::string error;
    };
    const std::vector<Case> cases{
        {folder.path() / "missing" / "java", instance(), "No such file or directory"},
        {not_executable, instance(), "Permission denied"},
        {fake_java_program, folder.path() / "no-instance", "No such file or directory"},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.program.string() + " in " + failing.working_dir.string());
        // Counted anew before each start, so a pipe or descriptor that a failed start leaves
        // behind shows up as a higher count.
        const std::size_t descriptors = open_descriptor_count();

        auto game = GameProcess::start(failing.program, {"-version"}, failing.working_dir);

        ASSERT_FALSE(game);
        EXPECT_EQ(game.error().message(), failing.error);
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }
}

TEST_F(GameProcessTest, GameOutlivesTheProgramThatStartedIt) {
    const std::filesystem::path release = folder.path() / "release";
    const std::filesystem::path record = folder.path() / "record";
    FakeGameScript script(folder.path() / "script",
                          "wait-for " + release.string() + "\nrecord " + record.string() + "\n");

    auto starter = GameProcess::start(
        game_starter_program, {fake_java_program.string(), instance().string()}, instance());
    ASSERT_TRUE(starter) << starter.error().message();
    const pid_t starter_pid = starter->id();
    const FileDescriptor starter_output = starter->take_output();
    // This read ends when the starter exits, even though the fake game is still waiting for the
    // release file, so the game does not hold the starter's output pipe open.
    const std::string game_pid = read_all(starter_output);
    ASSERT_EQ(starter->wait(), ProcessEnd(ProcessExited{0}));
    ASSERT_FALSE(game_pid.empty());

    // The game runs on after its parent ended, and only now does what it is told.
    write_text(release, "");
    ASSERT_TRUE(wait_for_file(record));
    const auto got = read_fake_game_record(record);
    EXPECT_EQ(record_value(got, "pid") + "\n", game_pid);
    EXPECT_EQ(record_value(got, "sid") + "\n", game_pid);
    // The game's parent is no longer the starter, which has ended. Its session id equals its own
    // pid, so it heads a session of its own.
    EXPECT_NE(record_value(got, "ppid"), std::to_string(starter_pid));
}

} // namespace
} // namespace qv::game
