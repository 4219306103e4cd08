#include "download/early_write_back.hpp"
#include "download/folder_cache.hpp"
#include "support/temp_folder.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// Writes `name` into an open folder, as a part file is written.
bool write_into(const FileDescriptor& folder, const std::string& name, const std::string& text) {
    FileDescriptor file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    return file.is_open() && !write_to_descriptor(file.get(), text);
}

TEST(FolderCacheTest, OpensFoldersBeneathTheRootMakingThemOnce) {
    const TempFolder temp;
    const fs::path root = temp.path() / "game";
    FolderCache folders(root, 2);

    // More folders than the cache keeps: the evicted ones open again when asked.
    for (int round = 0; round < 2; ++round) {
        for (const char* folder : {"assets/objects/ab", "assets/objects/cd", "libraries/x", "."}) {
            SCOPED_TRACE(folder);
            const auto opened = folders.open(root / folder);
            ASSERT_TRUE(opened.has_value()) << opened.error().message();
            const std::string name = "file" + std::to_string(round);
            ASSERT_TRUE(write_into(**opened, name, folder));
            EXPECT_EQ(read_text(root / folder / name), folder);
        }
    }

    // A folder removed while it was kept open is made anew once the cache is cleared.
    fs::remove_all(root / "libraries");
    folders.clear();
    const auto again = folders.open(root / "libraries" / "x");
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(write_into(**again, "new", "y"));
    EXPECT_EQ(read_text(root / "libraries" / "x" / "new"), "y");
}

TEST(FolderCacheTest, NeverGoesThroughALinkNorOutsideTheRoot) {
    const TempFolder temp;
    const fs::path root = temp.path() / "game";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root / "assets");
    FolderCache folders(root, 8);

    const auto opened = folders.open(root / "assets" / "objects");
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(write_into(**opened, "file", "x"));
    // The link gave way to a real folder; what it pointed to is untouched.
    EXPECT_FALSE(fs::is_symlink(root / "assets"));
    EXPECT_EQ(read_text(root / "assets" / "objects" / "file"), "x");
    EXPECT_TRUE(fs::is_empty(outside));

    for (const fs::path& refused : {root / ".." / "outside", temp.path() / "elsewhere"}) {
        SCOPED_TRACE(refused);
        const auto result = folders.open(refused);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), std::make_error_code(std::errc::invalid_argument));
    }
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere"));

    // A file where a folder belongs stays, and the folder is refused.
    write_text(root / "plain", "player's file");
    const auto plain = folders.open(root / "plain" / "sub");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(read_text(root / "plain"), "player's file");
}

TEST(EarlyWriteBackTest, FinishesCleanlyOrWithTheFolderError) {
    const TempFolder temp;
    {
        EarlyWriteBack write_back(temp.path());
        write_text(temp.path() / "file", std::string(1024 * 1024, 'x'));
        // Past the threshold several times over: the syncs run while more is written.
        for (int i = 0; i < 100; ++i) {
            write_back.written(1024 * 1024);
        }
        EXPECT_FALSE(write_back.finish());
    }
    {
        // Gone before the end of an install left unfinished: the thread stops with the object.
        EarlyWriteBack write_back(temp.path());
        write_back.written(64ULL * 1024 * 1024);
    }
    EarlyWriteBack missing(temp.path() / "missing");
    missing.written(64ULL * 1024 * 1024);
    EXPECT_EQ(missing.finish(), std::make_error_code(std::errc::no_such_file_or_directory));
}

} // namespace
} // namespace qv::game
