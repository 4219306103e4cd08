/*
 * Tests the packaged application icons in two ways: each packaged size must decode into a square
 * RGBA pixbuf, and install_theme_icons must write each size as a PNG under icons/hicolor/NxN/apps
 * of a given data folder. The helpers turn an icon into the string an installed file should read
 * back as, read a file's inode, and build the theme path of one size. The reinstall test compares
 * inodes to tell a kept file from a replaced one. The last test puts a plain file where the icons
 * folder belongs, so that creating the folder fails.
 */
#include "core/files.hpp"
#include "shell/app_icons.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::shell {
namespace {

using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// Copies the PNG bytes into a std::string so they compare directly with what read_text returns for
// an installed file.
std::string bytes_of(const PackagedIcon& icon) {
    return {reinterpret_cast<const char*>(icon.png.data()), icon.png.size()};
}

// A failed stat is recorded as a test failure, but the zeroed st_ino is still returned.
ino_t inode_of(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_ino;
}

// For example, size 32 and name "com.quorvel.test" give
// data_home/icons/hicolor/32x32/apps/com.quorvel.test.png.
fs::path theme_file(const fs::path& data_home, int size, const std::string& name) {
    const std::string side = std::to_string(size);
    return data_home / "icons" / "hicolor" / (side + "x" + side) / "apps" / (name + ".png");
}

// The window gets the icon at every size a desktop asks for, 32 × 32 (4,096 bytes of RGBA) among
// them, each decoding to a square picture with transparency.
TEST(AppIcons, EverySizeDecodesToASquareRgbaPicture) {
    std::vector<int> sizes;
    for (const PackagedIcon& icon : packaged_icons()) {
        sizes.push_back(icon.size);
    }
    // Pixbufs are checked against sizes by position below, so app_icon_pixbufs must list them in
    // this same ascending order.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

    GList* pixbufs = app_icon_pixbufs();
    ASSERT_EQ(g_list_length(pixbufs), sizes.size());
    std::size_t index = 0;
    for (GList* item = pixbufs; item != nullptr; item = item->next, ++index) {
        auto* pixbuf = static_cast<GdkPixbuf*>(item->data);
        SCOPED_TRACE(sizes[index]);
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), sizes[index]);
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), sizes[index]);
        EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
        if (sizes[index] == 32) {
            // 32 × 32 pixels × 4 channels is 4,096 bytes, so any padding at the end of a row would
            // make this length larger.
            EXPECT_EQ(gdk_pixbuf_get_byte_length(pixbuf), 4096u);
        }
    }
    // Drops the list's reference to each pixbuf, then frees the list itself.
    g_list_free_full(pixbufs, g_object_unref);
}

void expect_every_size_installed(const fs::path& data_home) {
    for (const PackagedIcon& icon : packaged_icons()) {
        EXPECT_EQ(read_text(theme_file(data_home, icon.size, "com.quorvel.test")), bytes_of(icon))
            << icon.size;
    }
}

TEST(AppIcons, InstallsEverySizeIntoTheIconTheme) {
    const TempFolder data_home;
    ASSERT_TRUE(install_theme_icons(data_home.path(), "com.quorvel.test"));
    expect_every_size_installed(data_home.path());
}

// Every start installs again: a file that holds the picture is not rewritten; one that differs,
// by its size or only by its bytes, is replaced.
TEST(AppIcons, ReplacesOnlyTheFilesThatDiffer) {
    const TempFolder data_home;
    ASSERT_TRUE(install_theme_icons(data_home.path(), "com.quorvel.test"));
    const fs::path same = theme_file(data_home.path(), 16, "com.quorvel.test");
    const fs::path shorter = theme_file(data_home.path(), 32, "com.quorvel.test");
    const fs::path altered = theme_file(data_home.path(), 48, "com.quorvel.test");
    // Differs from the packaged 32 × 32 picture in length.
    write_text(shorter, "not a picture");
    std::string flipped = read_text(altered);
    // Flipping the lowest bit of the last byte keeps the length and changes the content, so the
    // install cannot judge a file by its size alone.
    flipped.back() = static_cast<char>(flipped.back() ^ 1);
    write_text(altered, flipped);
    // Inodes are read after the tampering and before the second install, so any change comes from
    // that install.
    const ino_t same_inode = inode_of(same);
    const ino_t altered_inode = inode_of(altered);

    ASSERT_TRUE(install_theme_icons(data_home.path(), "com.quorvel.test"));
    // An unchanged inode shows the matching file was left in place, not written again as a new
    // file.
    EXPECT_EQ(inode_of(same), same_inode);
    EXPECT_NE(inode_of(altered), altered_inode);
    expect_every_size_installed(data_home.path());
}

TEST(AppIcons, ReportsAThemeFolderItCannotCreate) {
    const TempFolder data_home;
    // With a regular file at icons, the install cannot create icons/hicolor, and its error text
    // must name that path.
    write_text(data_home.path() / "icons", "a file where the folder belongs");
    auto installed = install_theme_icons(data_home.path(), "com.quorvel.test");
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().text.find((data_home.path() / "icons").string()), std::string::npos)
        << installed.error().text;
}

} // namespace
} // namespace qv::shell
