#include "support/folder_content.hpp"
#include "support/temp_folder.hpp"
#include "updater/package_file.hpp"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
        auto package = PackageFile::open(std::move(*sealed));
        EXPECT_TRUE(package) << package.error();
        return std::move(*package);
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

// Whatever took the package's part name after it was sealed (a file renamed there, a link) is not
// the file checked: it never takes the program's place, and it is not the package's to remove.
TEST_F(PackageFileTest, OnlyTheFileHeldTakesTheProgramsPlace) {
    const fs::path part = folder_.path() / package_part_name(program_);
    const fs::path elsewhere = folder_.path() / "ailleurs";
    const std::string unchecked = "#!/bin/sh\nexit 9\n";
    struct Case {
        const char* name;
        std::function<void()> take_the_name;
        FolderContent left;
    };
    const std::vector<Case> cases = {
        {"a file renamed over it",
         [&] {
             write_text(elsewhere, unchecked);
             fs::rename(elsewhere, part);
         },
         {{"Quorvel", old_script}, {".Quorvel.update", unchecked}}},
        {"a link to another file",
         [&] {
             write_text(elsewhere, unchecked);
             fs::remove(part);
             fs::create_symlink(elsewhere, part);
         },
         {{"Quorvel", old_script},
          {".Quorvel.update", "-> " + elsewhere.string()},
          {"ailleurs", unchecked}}},
        {"nothing", [&] { fs::remove(part); }, {{"Quorvel", old_script}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            PackageFile package = sealed_package(new_script);
            c.take_the_name();
            const auto replaced = package.replace(program_);
            ASSERT_FALSE(replaced);
            EXPECT_NE(replaced.error().find("n'est plus le paquet vérifié"), std::string::npos)
                << replaced.error();
            EXPECT_EQ(exit_code_of(program_), 3);
        }
        EXPECT_EQ(content_of(folder_.path()), c.left);
        fs::remove(part);
        fs::remove(elsewhere);
    }
}

TEST_F(PackageFileTest, APackageThatCannotBeOpenedLeavesItsNameToTheStartUp) {
    const game::DownloadJob job{
        .destination = program_, .executable = true, .max_bytes = new_script.size()};
    game::FolderCache folders(folder_.path(), 1);
    game::PartFile part(job, folders, package_part_name(program_));
    part.open();
    part.write(new_script);
    auto sealed = part.seal(std::nullopt, true);
    ASSERT_TRUE(sealed) << sealed.error().text;
    const fs::path fifo = folder_.path() / package_part_name(program_);
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const auto package = PackageFile::open(std::move(*sealed));

    ASSERT_FALSE(package);
    EXPECT_TRUE(package.error().starts_with("ouverture du paquet : ")) << package.error();
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// One update of a program at a time, whether the other runs in this process or another; the
// start-up's clean-up waits for both.
TEST_F(PackageFileTest, OneUpdateOfAProgramAtATime) {
    const fs::path part = folder_.path() / package_part_name(program_);
    // Whether another process may claim the update now (its exit code 0 when it could).
    const auto another_process_claims = [this] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(UpdateUnderWay::claim(program_) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    {
        const auto first = UpdateUnderWay::claim(program_);
        ASSERT_TRUE(first);
        EXPECT_FALSE(UpdateUnderWay::claim(program_));
        EXPECT_FALSE(another_process_claims());
        write_text(part, "début du paquet");
        remove_abandoned_package(program_);
        EXPECT_TRUE(fs::exists(part));
    }
    EXPECT_TRUE(another_process_claims());
    EXPECT_TRUE(UpdateUnderWay::claim(program_));
    remove_abandoned_package(program_);
    EXPECT_FALSE(fs::exists(part));
    // A program whose folder cannot be opened is claimed all the same; its update fails later.
    EXPECT_TRUE(UpdateUnderWay::claim(folder_.path() / "absent" / "Quorvel"));
}

} // namespace
} // namespace qv::updater
