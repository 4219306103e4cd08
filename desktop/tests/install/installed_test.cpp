/*
 * Checks the installed.json record: the exact text installed_json_text writes, that read_installed
 * reads it back unchanged, the error text read_installed gives for each kind of bad file, and that
 * write_installed creates the game folder and replaces the previous record. The disk test runs in
 * its own temporary folder.
 */
#include "install/installed.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

TEST(InstalledTest, TextIsTheTwoSpaceLayoutWithoutFinalLineEnd) {
    // Keys in the order revision, version, minecraftVersion, indented by two spaces, with no line
    // end after the closing brace.
    EXPECT_EQ(
        installed_json_text({.revision = 7, .version = "2.1.0", .minecraft_version = "1.21.1"}),
        "{\n"
        "  \"revision\": 7,\n"
        "  \"version\": \"2.1.0\",\n"
        "  \"minecraftVersion\": \"1.21.1\"\n"
        "}");
    // The largest u32 is printed in full, and a missing version is written as null.
    EXPECT_EQ(installed_json_text(
                  {.revision = 4294967295U, .version = std::nullopt, .minecraft_version = "1.20"}),
              "{\n"
              "  \"revision\": 4294967295,\n"
              "  \"version\": null,\n"
              "  \"minecraftVersion\": \"1.20\"\n"
              "}");
}

TEST(InstalledTest, TextReadsBackAsTheSameRecord) {
    // Quotes and non-ASCII text in the version, and an empty game version, must all survive the
    // round trip.
    for (const Installed& installed :
         {Installed{.revision = 0, .version = "é \"cité\"", .minecraft_version = "1.21.1"},
          Installed{.revision = 12, .version = std::nullopt, .minecraft_version = ""}}) {
        const auto read = read_installed(installed_json_text(installed));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, installed);
    }
}

TEST(InstalledTest, ReaderTakesValidFilesAndNamesTheFaultOfOthers) {
    struct Case {
        const char* text;
        std::optional<Installed> read;
        const char* error;
    };
    // Unknown keys are ignored, and a missing or null version reads as no version. The revision
    // must be an integer from 0 to 4294967295; a string, a negative or a larger number is refused
    // with its own message.
    const std::vector<Case> cases = {
        {R"({"revision": 7, "version": "2.1.0", "minecraftVersion": "1.21.1", "extra": [1]})",
         Installed{7, "2.1.0", "1.21.1"}, ""},
        {R"({"revision": 7, "minecraftVersion": "1.21.1"})", Installed{7, std::nullopt, "1.21.1"},
         ""},
        {R"({"revision": 7, "version": null, "minecraftVersion": "1.21.1"})",
         Installed{7, std::nullopt, "1.21.1"}, ""},
        {R"({"revision": "7", "version": "2.1.0", "minecraftVersion": "1.21.1"})", std::nullopt,
         R"(invalid type: string "7", expected u32)"},
        {R"({"revision": 7, "version": "2.1.0"})", std::nullopt,
         "missing field `minecraftVersion`"},
        {R"({"version": "2.1.0", "minecraftVersion": "1.21.1"})", std::nullopt,
         "missing field `revision`"},
        {R"({"revision": -1, "minecraftVersion": "1.21.1"})", std::nullopt,
         "invalid value: integer `-1`, expected u32"},
        {R"({"revision": 4294967296, "minecraftVersion": "1.21.1"})", std::nullopt,
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"revision": 7, "version": 2, "minecraftVersion": "1.21.1"})", std::nullopt,
         "invalid type: integer `2`, expected a string"},
        {R"([7, "2.1.0", "1.21.1"])", std::nullopt,
         "invalid type: sequence, expected struct Installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = read_installed(c.text);
        if (c.read) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(*read, *c.read);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.error);
        }
    }
    // An empty text, a truncated object and a repeated key are all refused; their messages are not
    // checked.
    for (const char* text :
         {"", "{", R"({"revision": 7, "revision": 8, "minecraftVersion": "x"})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_installed(text).has_value());
    }
}

TEST(InstalledTest, WritingCreatesTheGameFolderAndReplacesThePreviousRecord) {
    const TempFolder temp;
    const std::filesystem::path game = temp.path() / "jeu" / "quorvel";
    EXPECT_EQ(installed_path(game), game / "installed.json");

    // write_installed gives a falsy value on success, hence ASSERT_FALSE; the first call also
    // creates both missing folders.
    ASSERT_FALSE(
        write_installed(game, {.revision = 7, .version = "1.0", .minecraft_version = "1.21.1"}));
    ASSERT_FALSE(write_installed(
        game, {.revision = 8, .version = std::nullopt, .minecraft_version = "1.21.2"}));
    EXPECT_EQ(read_text(installed_path(game)),
              installed_json_text(
                  {.revision = 8, .version = std::nullopt, .minecraft_version = "1.21.2"}));
    // A single entry after two writes: the second replaced the first and left nothing else behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game),
                            std::filesystem::directory_iterator()),
              1);

    write_text(temp.path() / "fichier", "x");
    // A parent path that is a file cannot become a folder, so the write reports a failure.
    EXPECT_TRUE(
        write_installed(temp.path() / "fichier" / "jeu",
                        {.revision = 1, .version = std::nullopt, .minecraft_version = "x"}));
}

} // namespace
} // namespace qv::game
