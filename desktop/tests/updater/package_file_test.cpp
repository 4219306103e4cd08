#include "support/temp_folder.hpp"
#include "updater/package_file.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::updater {
namespace {

using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// The restart starts the new program as soon as it is in place, while the package object may
// still be alive on the installing task: the program must already be startable then.
TEST(PackageFileTest, TheProgramInPlaceCanBeStartedWhileThePackageIsStillAlive) {
    TempFolder folder;
    const auto program = folder.path() / "Quorvel";
    write_text(program, "#!/bin/sh\nexit 3\n");
    auto package = PackageFile::create_beside(program);
    ASSERT_TRUE(package) << package.error();
    ASSERT_TRUE(package->write("#!/bin/sh\nexit 7\n"));
    ASSERT_TRUE(package->replace(program)) << "replace";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(errno == ETXTBSY ? 100 : 101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "100: the program was still open for writing";
    EXPECT_EQ(read_text(program), "#!/bin/sh\nexit 7\n");
}

} // namespace
} // namespace qv::updater
