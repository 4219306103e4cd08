#include "support/folder_content.hpp"
#include "support/temp_folder.hpp"
#include "updater/package_file.hpp"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::updater {
namespace {

namespace fs = std::filesystem;
using testing_support::content_of;
using testing_support::FolderContent;
using testing_support::TempFolder;
using testing_support::write_text;

const std::string old_script = "#!/bin/sh\nexit 3\n";
const std::string new_script = "#!/bin/sh\nexit 7\n";

// The exit code of the program, 100 when it could not be started because it was still open for
// writing.
int exit_code_of(const fs::path& program) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(errno == ETXTBSY ? 100 : 101);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PackageFileTest : public testing::Test {
  protected:
    void SetUp() override {
        write_text(program_, old_script);
        fs::permissions(program_, fs::perms(0755));
    }

    // A package received as the update receives it: written to its part file beside the
    // program, then sealed.
    PackageFile sealed_package(const std::string& bytes) const {
        const game::DownloadJob job{
            .destination = program_, .executable = true, .max_bytes = bytes.size()};
        game::FolderCache folders(folder_.path(), 1);
        game::PartFile part(job, folders, package_part_name(program_));
        part.open();
        part.write(bytes);
        auto sealed = part.seal(std::nullopt, true);
        EXPECT_TRUE(sealed) << sealed.error().text;
        return PackageFile(std::move(*sealed));
    }

    TempFolder folder_;
    const fs::path program_ = folder_.path() / "Quorvel";
};

// The update starts the sealed package to check it, and the restart starts it once in place,
// while the package object may still be alive on the installing task.
TEST_F(PackageFileTest, ASealedPackageCanBeStartedBeforeAndAfterItTakesThePlace) {
    PackageFile package = sealed_package(new_script);
    EXPECT_EQ(exit_code_of(package.path()), 7);
    ASSERT_TRUE(package.replace(program_));
    EXPECT_EQ(exit_code_of(program_), 7);
}

TEST_F(PackageFileTest, TheReplacedProgramIsKeptUntilRestoredOrRemoved) {
    // A program kept by an earlier update that was never removed gives way.
    write_text(previous_program_file(program_), "#!/bin/sh\nexit 1\n");
    ASSERT_TRUE(sealed_package(new_script).replace(program_));
    EXPECT_EQ(content_of(folder_.path()),
              (FolderContent{{"Quorvel", new_script}, {".Quorvel.previous", old_script}}));

    ASSERT_TRUE(restore_previous_program(program_));
    EXPECT_EQ(content_of(folder_.path()), (FolderContent{{"Quorvel", old_script}}));
    EXPECT_EQ(exit_code_of(program_), 3);
    EXPECT_FALSE(restore_previous_program(program_));

    ASSERT_TRUE(sealed_package(new_script).replace(program_));
    remove_previous_program(program_);
    EXPECT_EQ(content_of(folder_.path()), (FolderContent{{"Quorvel", new_script}}));
    remove_previous_program(program_);
    remove_previous_program({});
}

TEST_F(PackageFileTest, AProgramThatCannotBeKeptIsNotReplaced) {
    fs::remove(program_);
    {
        PackageFile package = sealed_package(new_script);
        const auto replaced = package.replace(program_);
        ASSERT_FALSE(replaced);
        EXPECT_NE(replaced.error().find("conservation impossible"), std::string::npos)
            << replaced.error();
    }
    EXPECT_EQ(content_of(folder_.path()), FolderContent{});
}

} // namespace
} // namespace qv::updater
