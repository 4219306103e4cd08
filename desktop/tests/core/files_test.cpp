#include "core/files.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::inline core {
namespace {

using testing_support::read_text;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qv-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        old_umask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(old_umask_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    mode_t old_umask_ = 0;
};

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path target = dir_ / "state.json";
    ASSERT_FALSE(write_file_atomic(target, "first"));
    ASSERT_FALSE(write_file_atomic(target, std::string("second\0x", 8)));
    EXPECT_EQ(read_text(target), std::string("second\0x", 8));
    ASSERT_FALSE(write_file_atomic(target, ""));
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"state.json"});
    EXPECT_EQ(mode_of(target), 0644u);
}

TEST_F(FilesTest, OwnerOnlyFileIs0600EvenOverAnOpenFile) {
    const fs::path target = dir_ / "token";
    ASSERT_FALSE(write_file_atomic(target, "public"));
    ASSERT_EQ(mode_of(target), 0644u);
    ASSERT_FALSE(write_file_atomic(target, "secret", FileAccess::owner_only));
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(read_text(target), "secret");
}

TEST_F(FilesTest, NamedTemporaryFileReplacesALeftover) {
    const fs::path target = dir_ / "settings.json";
    ASSERT_FALSE(write_file_atomic(dir_ / "settings.json.tmp", "leftover of a crash"));
    ASSERT_FALSE(::symlink("/nonexistent/elsewhere", (dir_ / "link.tmp").c_str()));
    ASSERT_FALSE(write_file_atomic(target, "a", FileAccess::normal, "settings.json.tmp"));
    ASSERT_FALSE(write_file_atomic(target, "b", FileAccess::owner_only, "link.tmp"));
    EXPECT_EQ(read_text(target), "b");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"settings.json"});
}

TEST_F(FilesTest, FailedWriteRemovesTheTemporaryFile) {
    const fs::path target = dir_ / "taken";
    ASSERT_TRUE(fs::create_directories(target / "inside"));
    EXPECT_TRUE(write_file_atomic(target, "x")); // rename over a non-empty folder fails
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"taken"});
    EXPECT_TRUE(write_file_atomic(dir_ / "missing" / "file", "x"));
    EXPECT_TRUE(write_file_atomic(dir_ / "file", "x", FileAccess::normal, "../escape"));
}

TEST_F(FilesTest, RenameWithoutReplaceRefusesATakenName) {
    ASSERT_FALSE(write_file_atomic(dir_ / "a", "a"));
    ASSERT_FALSE(write_file_atomic(dir_ / "b", "b"));
    ASSERT_TRUE(fs::create_directories(dir_ / "folder" / "inside"));
    EXPECT_EQ(rename_no_replace(dir_ / "a", dir_ / "b"), std::errc::file_exists);
    EXPECT_EQ(rename_no_replace(dir_ / "a", dir_ / "folder"), std::errc::file_exists);
    EXPECT_EQ(read_text(dir_ / "a"), "a");
    EXPECT_EQ(read_text(dir_ / "b"), "b");

    EXPECT_FALSE(rename_no_replace(dir_ / "a", dir_ / "c"));
    EXPECT_FALSE(rename_no_replace(dir_ / "folder", dir_ / "moved"));
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"b", "c", "moved"}));
    EXPECT_EQ(read_text(dir_ / "c"), "a");
    EXPECT_TRUE(fs::is_directory(dir_ / "moved" / "inside"));
    EXPECT_EQ(rename_no_replace(dir_ / "a", dir_ / "d"), std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, AFailedFillLeavesTheTargetAsItWasAndNoOtherFile) {
    ASSERT_FALSE(write_file_atomic(dir_ / "mod.jar", "before"));
    const FileDescriptor folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto half_then_fail = [](int fd) {
        EXPECT_FALSE(write_to_descriptor(fd, "half"));
        return std::make_error_code(std::errc::no_space_on_device);
    };
    EXPECT_EQ(fill_file_atomic_in(folder, "mod.jar", half_then_fail),
              std::errc::no_space_on_device);
    EXPECT_EQ(fill_file_atomic_in(folder, "new.jar", half_then_fail),
              std::errc::no_space_on_device);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"mod.jar"});
    EXPECT_EQ(read_text(dir_ / "mod.jar"), "before");
}

TEST_F(FilesTest, DataCopyKeepsHolesAndStopsAtTheSizeGiven) {
    constexpr off_t mib = 1024 * 1024;
    const fs::path source_path = dir_ / "source";
    {
        const FileDescriptor source(
            ::open(source_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::pwrite(source.get(), "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(source.get(), "middle", 6, 8 * mib), 6);
        ASSERT_EQ(::pwrite(source.get(), "past the size", 13, 9 * mib), 13);
        ASSERT_EQ(::ftruncate(source.get(), 16 * mib), 0);
    }
    const FileDescriptor source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
    const fs::path copy_path = dir_ / "copy";
    const FileDescriptor copy(::open(copy_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_FALSE(copy_file_data(source.get(), copy.get(), 9 * mib + 4));

    std::string expected(9 * mib + 4, '\0');
    expected.replace(0, 4, "head");
    expected.replace(8 * mib, 6, "middle");
    expected.replace(9 * mib, 4, "past");
    EXPECT_TRUE(read_text(copy_path) == expected);
    struct stat info {};
    ASSERT_EQ(::fstat(copy.get(), &info), 0);
    // 512-byte blocks: far fewer than the 9 MiB of the size, the holes were not written.
    EXPECT_LT(info.st_blocks * 512, mib);
}

// Only a regular file within the cap is read; a pipe never blocks the reader.
TEST_F(FilesTest, RegularFileReadingIsCapped) {
    const fs::path file = dir_ / "fichier";
    ASSERT_FALSE(write_file_atomic(file, "12345"));
    ASSERT_EQ(::mkfifo((dir_ / "tube").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::uint64_t cap;
        qv::Expected<std::string, std::error_code> read;
    };
    const std::vector<Case> cases = {
        {file, 5, std::string("12345")},
        {file, 4, tl::unexpected(std::make_error_code(std::errc::file_too_large))},
        {dir_, 5, tl::unexpected(std::make_error_code(std::errc::is_a_directory))},
        {dir_ / "tube", 5, tl::unexpected(std::make_error_code(std::errc::invalid_argument))},
        {dir_ / "absent", 5,
         tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.cap));
        EXPECT_EQ(read_regular_file(c.path, c.cap, LinkRule::refuse), c.read);
    }
}

// Whatever stands in a file's place, the reading answers at once: only a regular file is read,
// and a link only when the reader follows one.
TEST_F(FilesTest, OnlyARegularFileIsReadAndAtOnce) {
    using testing_support::OddEntry;
    const fs::path target = dir_ / "cible";
    ASSERT_FALSE(write_file_atomic(target, "contenu"));
    const auto failed = [](std::errc error) {
        return qv::Expected<std::string, std::error_code>(
            tl::unexpected(std::make_error_code(error)));
    };
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        const fs::path path = dir_ / "fichier";
        std::error_code ignored;
        fs::remove_all(path, ignored);
        if (!testing_support::make_odd_entry(path, kind, target)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        const std::map<OddEntry, std::errc> refusals = {
            {OddEntry::fifo, std::errc::invalid_argument},
            {OddEntry::socket, std::errc::no_such_device_or_address},
            {OddEntry::folder, std::errc::is_a_directory},
            {OddEntry::device, std::errc::invalid_argument},
            {OddEntry::link, std::errc::too_many_symbolic_link_levels},
        };
        for (const LinkRule links : {LinkRule::refuse, LinkRule::follow}) {
            SCOPED_TRACE(links == LinkRule::refuse ? "links refused" : "links followed");
            qv::Expected<std::string, std::error_code> read;
            ASSERT_TRUE(testing_support::answers_at_once(
                [&] { read = read_regular_file(path, 1024, links); }, path));
            const bool followed = kind == OddEntry::link && links == LinkRule::follow;
            EXPECT_EQ(read, followed ? std::string("contenu") : failed(refusals.at(kind)));
        }
    }
}

// The tail starts at a line: the partly read first line is dropped, never shown cut.
TEST_F(FilesTest, FileTailKeepsWholeLinesWithinTheLimit) {
    struct Case {
        const char* what;
        std::string content;
        std::size_t max_bytes;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"shorter than the limit", "a\nb\n", 10, "a\nb\n"},
        {"exactly the limit", "a\nb\n", 4, "a\nb\n"},
        {"cut inside a line", "first\nsecond\nthird\n", 10, "third\n"},
        {"cut just after a line feed", "first\nsecond\n", 7, "second\n"},
        {"one line longer than the limit", std::string(100, 'x'), 10, ""},
        {"empty file", "", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(write_file_atomic(dir_ / "log", c.content));
        EXPECT_EQ(read_file_tail(dir_ / "log", c.max_bytes, LinkRule::refuse).value(), c.tail);
    }
    EXPECT_EQ(read_file_tail(dir_ / "absent", 10, LinkRule::refuse).error(),
              std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, CreateDirsSetsModesOfNewFoldersOnly) {
    ASSERT_FALSE(create_dirs(dir_ / "plain"));
    EXPECT_EQ(mode_of(dir_ / "plain"), 0755u);
    ASSERT_FALSE(create_dirs(dir_ / "plain" / "keys" / "device", FileAccess::owner_only));
    EXPECT_EQ(mode_of(dir_ / "plain"), 0755u);
    EXPECT_EQ(mode_of(dir_ / "plain" / "keys"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "plain" / "keys" / "device"), 0700u);
    EXPECT_FALSE(create_dirs(dir_ / "plain" / "keys" / "device" / "")); // already there
    ASSERT_FALSE(write_file_atomic(dir_ / "file", "x"));
    EXPECT_EQ(create_dirs(dir_ / "file" / "sub"), std::errc::not_a_directory);
}

// The names write_file_atomic gives its temporary files, seen as it creates them, are recognised;
// names alike but not its own are not.
TEST_F(FilesTest, AtomicWriteTemporaryNamesAreRecognised) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
    for (const char* target : {"state.json", "a", ".hidden", "x.tmp-1-2-3"}) {
        ASSERT_FALSE(write_file_atomic(dir_ / target, "x"));
    }
    ASSERT_FALSE(write_file_atomic(dir_ / "named", "x", FileAccess::normal, "named.tmp"));
    std::vector<std::string> created;
    alignas(inotify_event) char events[4096];
    const ssize_t length = ::read(watch, events, sizeof events);
    ::close(watch);
    ASSERT_GT(length, 0);
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        created.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    ASSERT_EQ(created.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(is_atomic_write_temporary(created[i])) << created[i];
    }
    // A temporary file named by the caller replaces its own leftover at the next write.
    EXPECT_EQ(created[4], "named.tmp");
    EXPECT_FALSE(is_atomic_write_temporary(created[4]));

    for (const char* name :
         {"state.json", ".state.json.tmp", ".state.json.tmp-1-2", ".state.json.tmp-1-2-3-4",
          ".state.json.tmp-1-2-x", ".state.json.tmp-a-b-c", ".state.json.tmp--2-3",
          ".state.json.tmp-1-2-3 ", "state.json.tmp-1-2-3", ".tmp-1-2-3", ""}) {
        EXPECT_FALSE(is_atomic_write_temporary(name)) << name;
    }
}

TEST(SafeJoin, AcceptsPlainRelativePaths) {
    const struct {
        const char* relative;
        const char* joined;
    } cases[] = {
        {"a", "/base/a"},
        {"mods/x.jar", "/base/mods/x.jar"},
        {"..a/b..", "/base/..a/b.."},
        {".hidden", "/base/.hidden"},
        {"ab:c", "/base/ab:c"},
        {"1:x", "/base/1:x"},
    };
    for (const auto& c : cases) {
        const auto joined = safe_join("/base", c.relative);
        ASSERT_TRUE(joined.has_value()) << c.relative << ": " << joined.error();
        EXPECT_EQ(joined->string(), c.joined);
    }
}

TEST(SafeJoin, RefusesEscapesAndAmbiguousForms) {
    const std::string refused[] = {
        "",
        "/etc/passwd",
        "..",
        "../x",
        "a/../../x",
        "a/..",
        ".",
        "./a",
        "a/./b",
        "a//b",
        "a/",
        "a\\b",
        "..\\x",
        "C:",
        "C:x",
        "c:/windows",
        std::string("a\0b", 3),
    };
    for (const auto& relative : refused) {
        const auto joined = safe_join("/base", relative);
        EXPECT_FALSE(joined.has_value()) << relative << " -> " << joined.value_or("");
        if (!joined) {
            EXPECT_FALSE(joined.error().empty());
        }
    }
}

// A tree where links lead out of the root: "root/a" points at the outside folder and
// "root/file-link" at a file outside.
class BeneathTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        root_ = dir_ / "root";
        outside_ = dir_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
        ASSERT_FALSE(write_file_atomic(outside_ / "kept", "outside"));
        fs::create_symlink(outside_, root_ / "a");
        fs::create_symlink(outside_ / "kept", root_ / "file-link");
    }

    void expect_outside_untouched() const {
        EXPECT_EQ(names_in(outside_), std::vector<std::string>{"kept"});
        EXPECT_EQ(read_text(outside_ / "kept"), "outside");
    }

    fs::path root_;
    fs::path outside_;
};

TEST_F(BeneathTest, ALinkWhereAFolderBelongsIsReplacedNotFollowed) {
    ASSERT_FALSE(write_file_atomic_beneath(root_, root_ / "a" / "b" / "f.txt", "inside"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root_ / "a")));
    EXPECT_EQ(read_text(root_ / "a" / "b" / "f.txt"), "inside");
    expect_outside_untouched();
}

TEST_F(BeneathTest, ALinkWhereTheFileGoesIsReplacedNotWrittenThrough) {
    ASSERT_FALSE(write_file_atomic_beneath(root_, root_ / "file-link", "inside"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root_ / "file-link")));
    EXPECT_EQ(read_text(root_ / "file-link"), "inside");
    expect_outside_untouched();
}

TEST_F(BeneathTest, FoldersAreMadeOnlyBeneathTheRoot) {
    ASSERT_FALSE(create_dirs_beneath(root_, root_ / "x" / "y"));
    EXPECT_TRUE(fs::is_directory(root_ / "x" / "y"));
    EXPECT_FALSE(create_dirs_beneath(root_, root_));
    // The root itself is made when missing; its own path is the caller's and may hold links.
    ASSERT_FALSE(create_dirs_beneath(root_ / "new", root_ / "new" / "z"));
    EXPECT_TRUE(fs::is_directory(root_ / "new" / "z"));

    EXPECT_EQ(create_dirs_beneath(root_, dir_ / "elsewhere"),
              std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(create_dirs_beneath(root_, root_ / ".." / "elsewhere"),
              std::make_error_code(std::errc::invalid_argument));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));

    // A file where a folder belongs is the caller's to sort out, never removed.
    ASSERT_FALSE(write_file_atomic(root_ / "plain", "player's file"));
    EXPECT_EQ(create_dirs_beneath(root_, root_ / "plain" / "sub"),
              std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(read_text(root_ / "plain"), "player's file");
    expect_outside_untouched();
}

TEST_F(BeneathTest, AnOpenFolderTakesAtomicWrites) {
    const auto folder = open_folder_beneath(root_, root_ / "a");
    ASSERT_TRUE(folder.has_value());
    ASSERT_FALSE(write_file_atomic_in(*folder, "state.json", "{}"));
    EXPECT_EQ(read_text(root_ / "a" / "state.json"), "{}");
    EXPECT_EQ(names_in(root_ / "a"), std::vector<std::string>{"state.json"});
    for (const char* refused : {"", ".", "..", "x/y"}) {
        EXPECT_EQ(write_file_atomic_in(*folder, refused, "x"),
                  std::make_error_code(std::errc::invalid_argument))
            << refused;
    }
    expect_outside_untouched();
}

} // namespace
} // namespace qv::inline core
