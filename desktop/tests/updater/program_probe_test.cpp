#include "core/files.hpp"
#include "support/temp_folder.hpp"
#include "updater/program_probe.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

class ProgramProbeTest : public testing::Test {
  protected:
    // The version stub with these instructions, ready to start.
    fs::path stub(std::string_view instructions,
                  const std::string& name = ".Quorvel.update-test") const {
        fs::path program = folder_.path() / name;
        write_text(program, read_text(QUORVEL_VERSION_STUB) + "\n#quorvel-version-stub\n" +
                                std::string(instructions));
        fs::permissions(program, fs::perms(0755));
        return program;
    }

    // The verdict on the program at `program`, held open as the update holds its package.
    static qv::Expected<void, std::string>
    runs_as(const fs::path& program, std::string_view version, std::chrono::milliseconds timeout) {
        const FileDescriptor held(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
        return check_program_runs(held.get(), program, version, timeout);
    }

    TempFolder folder_;
};

TEST_F(ProgramProbeTest, TheNewProgramRunsWithNothingOfTheLauncher) {
    const fs::path record = folder_.path() / "started";
    const fs::path program = stub("record " + record.string() + "\nprint 1.13.0\n");
    // A descriptor that another part of the launcher left open across programs it starts.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);

    const auto runs = runs_as(program, "1.13.0", 10s);
    ::close(inherited);

    ASSERT_TRUE(runs) << runs.error();
    EXPECT_EQ(read_text(record), "fd 0\nfd 1\nfd 2\ncwd /\nown-session 1\n");
}

// The file started is the one held open, not whatever its name has come to name since.
TEST_F(ProgramProbeTest, TheProgramHeldOpenIsStartedWhateverItsNameNamesNow) {
    const fs::path program = stub("print 1.13.0\n");
    const FileDescriptor held(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    fs::rename(stub("print 6.6.6\n", "other"), program);

    const auto runs = check_program_runs(held.get(), program, "1.13.0", 10s);
    EXPECT_TRUE(runs) << runs.error();
    const auto by_name = runs_as(program, "1.13.0", 10s);
    ASSERT_FALSE(by_name);
    EXPECT_NE(by_name.error().find("« 6.6.6 »"), std::string::npos) << by_name.error();
}

TEST_F(ProgramProbeTest, AProgramThatCannotBeStartedIsRefusedWithTheCause) {
    const fs::path program = stub("print 1.13.0\n");
    fs::permissions(program, fs::perms(0644));

    const auto runs = runs_as(program, "1.13.0", 10s);

    ASSERT_FALSE(runs);
    EXPECT_EQ(runs.error(), "le nouveau programme ne peut pas être lancé : " +
                                std::generic_category().message(EACCES));
}

TEST_F(ProgramProbeTest, AnythingButTheVersionAloneAndAnExitIsRefused) {
    struct Case {
        const char* name;
        std::string instructions;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"a second line", "print 1.13.0\nprint 1.13.0\n", "annonce la version « 1.13.0?1.13.0 »"},
        {"a long answer", "print " + std::string(200, '9') + "\n", "trop longuement"},
        {"an answer, then no end", "print 1.13.0\nhang\n", "ne s'est pas terminé"},
        {"no answer and an exit", "", "annonce la version «  »"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Time enough for a sanitized stub to start on a busy machine: only the case that never
        // ends waits it out.
        const auto runs = runs_as(stub(c.instructions), "1.13.0", 3s);
        ASSERT_FALSE(runs);
        EXPECT_NE(runs.error().find(c.cause), std::string::npos) << runs.error();
    }
}

} // namespace
} // namespace qv::updater
