/*
 * Tests the updater's own log and its pending-update marker. They cover UTC stamp formatting and
 * resolving the updater folder from a shell's data folder. They cover appending stamped lines to
 * update.log with size-based rotation into update.log.old, mirroring lines into the launcher log,
 * and swallowing filesystem failures, including under concurrent appends. They also cover writing,
 * removing and parsing the compact JSON marker. The fixture resets the launcher log around each
 * test and points at a data/updater folder inside a temporary root that starts absent, so each
 * test creates what it needs.
 */
#include "core/launcher_log.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"
#include "updater/update_marker.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::updater {
namespace {

namespace fs = std::filesystem;
using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::stamped_texts;
using testing_support::TempFolder;
using testing_support::update_log_texts;
using testing_support::write_text;

// Width of a stamp plus the two spaces before the text: "2026-03-01 09:05:07 UTC" is 23
// characters, so this is 25.
constexpr std::size_t stamp_length = std::string_view("2026-03-01 09:05:07 UTC  ").size();

// std::getline drops each line feed, a trailing line feed yields no empty last entry, and empty
// text gives an empty vector.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class UpdateLogTest : public testing::Test {
  protected:
    // Resetting on both sides keeps launcher_texts() limited to lines logged by the current test.
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    fs::path log() const { return dir_ / "update.log"; }
    fs::path old_log() const { return dir_ / "update.log.old"; }
    fs::path marker() const { return dir_ / "pending.json"; }

    // temp_ must stay declared before root_ and dir_, since members are initialised in declaration
    // order and root_ reads temp_.path().
    TempFolder temp_;
    const fs::path root_ = temp_.path();
    const fs::path dir_ = root_ / "data" / "updater";
};

// Cases cover truncation of milliseconds (…999 keeps second 07), the 2024 leap day, the day after
// the 2000 leap day, and a year that grows past four digits.
TEST(FormatUtcDatetime, FormatsEachFieldZeroPadded) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "1970-01-01 00:00:00 UTC"},
        {1'772'355'907'000, "2026-03-01 09:05:07 UTC"},
        {1'772'355'907'999, "2026-03-01 09:05:07 UTC"},
        {1'709'251'199'000, "2024-02-29 23:59:59 UTC"},
        {951'868'800'000, "2000-03-01 00:00:00 UTC"},
        {253'402'300'799'000, "9999-12-31 23:59:59 UTC"},
        {253'402'300'800'000, "10000-01-01 00:00:00 UTC"},
    };
    for (const auto& [unix_ms, text] : cases) {
        EXPECT_EQ(format_utc_datetime(unix_ms), text) << unix_ms;
    }
}

// A shell with no data folder yields std::nullopt instead of a path.
TEST_F(UpdateLogTest, UpdaterDirIsTheDataFolderJoinedWithUpdater) {
    HeadlessShell with_data(root_ / "data");
    EXPECT_EQ(updater_dir(with_data), root_ / "data" / "updater");
    EXPECT_FALSE(fs::exists(root_ / "data" / "updater")); // resolving creates nothing
    HeadlessShell without_data;
    EXPECT_EQ(updater_dir(without_data), std::nullopt);
}

// Two appends into a folder that does not exist yet check that the folder is created and that
// lines end in a bare line feed.
TEST_F(UpdateLogTest, AppendCreatesTheFolderAndWritesStampedLines) {
    const std::uint64_t before = now_unix_ms();
    append_update_log(dir_, "première ligne");
    append_update_log(dir_, "seconde ligne");
    const std::uint64_t after = now_unix_ms();

    const std::string content = read_text(log());
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    EXPECT_EQ(content.find('\r'), std::string::npos);
    EXPECT_EQ(update_log_texts(log()),
              (std::vector<std::string>{"première ligne", "seconde ligne"}));
    // Comparing stamps as strings orders them by time because every field is fixed width and zero
    // padded.
    const std::string stamp = content.substr(0, stamp_length - 2);
    EXPECT_GE(stamp, format_utc_datetime(before));
    EXPECT_LE(stamp, format_utc_datetime(after));
}

// With no folder the update log is skipped, but log_update_line still sends the line to the
// launcher log with the "Mise à jour : " prefix.
TEST_F(UpdateLogTest, WithoutFolderNothingIsWrittenButTheLauncherLogStillGetsTheLine) {
    append_update_log(std::nullopt, "perdu");
    log_update_line(std::nullopt, "réussie : test");
    EXPECT_FALSE(fs::exists(dir_));
    EXPECT_EQ(launcher_texts(), (std::vector<std::string>{"Mise à jour : réussie : test"}));
}

// Only the launcher copy carries the prefix; update.log gets the bare text after its stamp.
TEST_F(UpdateLogTest, LogUpdateLineGoesToBothLogs) {
    log_update_line(dir_, "ÉCHEC : exemple");
    EXPECT_EQ(launcher_texts(), (std::vector<std::string>{"Mise à jour : ÉCHEC : exemple"}));
    EXPECT_EQ(update_log_texts(log()), (std::vector<std::string>{"ÉCHEC : exemple"}));
}

// The limit is 262'144 bytes (256 KiB): a log of exactly that size is appended to, one byte more
// is moved to update.log.old before the new line is written.
TEST_F(UpdateLogTest, RotatesOnlyAboveTheLimit) {
    struct Case {
        std::size_t size;
        bool rotated;
    };
    for (const Case& c : {Case{262'144, false}, Case{262'145, true}}) {
        SCOPED_TRACE(c.size);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string previous(c.size, 'x');
        write_text(log(), previous);
        // A prior update.log.old shows that rotation replaces it and that no rotation leaves it
        // untouched.
        write_text(old_log(), "génération plus ancienne\n");

        append_update_log(dir_, "nouvelle ligne");

        if (c.rotated) {
            EXPECT_EQ(read_text(old_log()), previous);
            EXPECT_EQ(update_log_texts(log()), (std::vector<std::string>{"nouvelle ligne"}));
        } else {
            EXPECT_EQ(read_text(old_log()), "génération plus ancienne\n");
            const std::string content = read_text(log());
            ASSERT_GT(content.size(), c.size);
            EXPECT_EQ(content.substr(0, c.size), previous);
            // The filler has no line feed, so the stamp starts right at offset c.size and the text
            // follows stamp_length bytes later.
            EXPECT_EQ(content.substr(c.size + stamp_length), "nouvelle ligne\n");
        }
    }
}

TEST_F(UpdateLogTest, NothingIsWrittenWhenTheRotationCannotHappen) {
    // A non-empty folder at update.log.old makes the rotation's replacement fail. The append must
    // then leave update.log byte for byte as it was, not grow it past the limit.
    fs::create_directories(old_log() / "occupé"); // a non-empty folder cannot be replaced
    const std::string previous(262'145, 'x');
    write_text(log(), previous);

    append_update_log(dir_, "nouvelle ligne");

    EXPECT_EQ(read_text(log()), previous);
}

// Two failures, a file where the updater folder should be and a folder where update.log should be,
// must neither throw nor change what is there.
TEST_F(UpdateLogTest, FailuresAreSwallowed) {
    fs::create_directories(root_ / "data");
    write_text(dir_, "un fichier à la place du dossier");
    append_update_log(dir_, "perdu");
    EXPECT_EQ(read_text(dir_), "un fichier à la place du dossier");

    fs::remove(dir_);
    fs::create_directories(log()); // update.log cannot be opened as a file
    append_update_log(dir_, "perdu");
    EXPECT_TRUE(fs::is_directory(log()));
}

// Whatever stands in update.log's place, an append answers at once and writes nowhere else: the
// line is then in the launcher log only.
TEST_F(UpdateLogTest, AnUpdateLogThatIsNotAFileIsLeftAloneAtOnce) {
    using testing_support::OddEntry;
    const fs::path elsewhere = root_ / "autre.log";
    write_text(elsewhere, "fichier du joueur\n");
    // Each odd entry kind is rebuilt in update.log's place; elsewhere serves as the target an
    // entry may point to.
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        fs::remove_all(log(), ignored);
        if (!testing_support::make_odd_entry(log(), kind, elsewhere)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        // The entry's own type, links not followed, is taken first so the check after the append
        // shows it was not replaced.
        const fs::file_type type = fs::symlink_status(log()).type();
        ASSERT_TRUE(
            testing_support::answers_at_once([&] { append_update_log(dir_, "perdu"); }, log()));
        EXPECT_EQ(fs::symlink_status(log()).type(), type);
    }
    // The file outside the updater folder must survive every kind unchanged.
    EXPECT_EQ(read_text(elsewhere), "fichier du joueur\n");
}

// Many threads append across the rotation limit: every line ends up whole in exactly one of
// the two files, and the older content is rotated exactly once.
TEST_F(UpdateLogTest, ConcurrentAppendsNeverLoseOrMixLines) {
    fs::create_directories(dir_);
    // The filler plus its line feed is 262'101 bytes, under the limit. A stamped line of about 99
    // bytes (25 + 73 text + line feed) takes it to about 262'200, so exactly the second append
    // rotates. The remaining lines stay far below the limit.
    const std::string filler(262'100, 'x');
    write_text(log(), filler + "\n");

    constexpr int thread_count = 8;
    constexpr int lines_per_thread = 40;
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < lines_per_thread; ++i) {
                append_update_log(dir_, "fil " + std::to_string(t) + " ligne " + std::to_string(i) +
                                            std::string(60, '.'));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const std::vector<std::string> old_lines = split_lines(read_text(old_log()));
    ASSERT_FALSE(old_lines.empty());
    EXPECT_EQ(old_lines.front(), filler);
    std::vector<std::string> texts = update_log_texts(log());
    // After the filler, update.log.old holds the stamped line(s) appended before rotation, and
    // these are gathered with the current log's lines.
    for (std::string& text : stamped_texts(read_text(old_log()).substr(filler.size() + 1))) {
        texts.push_back(std::move(text));
    }
    std::map<std::string, int> seen;
    for (const std::string& text : texts) {
        ++seen[text];
    }
    // 8 × 40 = 320 texts in total, with each expected text seen once, rules out lost, duplicated
    // or interleaved lines.
    EXPECT_EQ(texts.size(), std::size_t{thread_count * lines_per_thread});
    for (int t = 0; t < thread_count; ++t) {
        for (int i = 0; i < lines_per_thread; ++i) {
            const std::string text =
                "fil " + std::to_string(t) + " ligne " + std::to_string(i) + std::string(60, '.');
            EXPECT_EQ(seen[text], 1) << text;
        }
    }
}

TEST_F(UpdateLogTest, WriteMarkerStoresCompactJsonThroughATemporaryFile) {
    // write_update_marker returns a falsy value on success and an error otherwise, as the folder
    // error test below shows.
    ASSERT_FALSE(write_update_marker(dir_, Marker{"1.12.2", "1.12.3", 1'772'355'907'000, false}));
    EXPECT_EQ(read_text(marker()),
              R"({"from":"1.12.2","to":"1.12.3","startedAt":1772355907000,"reported":false})");

    ASSERT_FALSE(
        write_update_marker(dir_, Marker{"1.12.3", "1.13.0", 18'446'744'073'709'551'615ULL, true}));
    EXPECT_EQ(
        read_text(marker()),
        R"({"from":"1.12.3","to":"1.13.0","startedAt":18446744073709551615,"reported":true})");
    // The marker is written to pending.json.tmp and renamed, so no temporary may remain
    // afterwards.
    EXPECT_FALSE(fs::exists(dir_ / "pending.json.tmp"));
}

TEST_F(UpdateLogTest, WriteMarkerReturnsTheFolderError) {
    fs::create_directories(root_ / "data");
    write_text(dir_, "un fichier à la place du dossier");
    EXPECT_TRUE(write_update_marker(dir_, Marker{"1.12.2", "1.12.3", 1, false}));
}

TEST_F(UpdateLogTest, RemoveMarkerDeletesItAndIgnoresAMissingFile) {
    fs::create_directories(dir_);
    write_text(marker(), "{}");
    remove_update_marker(dir_);
    EXPECT_FALSE(fs::exists(marker()));
    // Removing an already missing marker, or one in a folder that does not exist, must not throw.
    remove_update_marker(dir_);
    remove_update_marker(root_ / "absent");
}

// Cases cover key order, surrounding whitespace, unknown keys with array values, "reported"
// defaulting to false when absent, and the largest startedAt.
TEST(ParseMarker, ReadsKeysInAnyOrderAndIgnoresOthers) {
    const struct {
        std::string text;
        Marker marker;
    } cases[] = {
        {R"({"from":"1.12.2","to":"1.12.3","startedAt":5,"reported":true})",
         {"1.12.2", "1.12.3", 5, true}},
        {R"( {"reported":false,"extra":[1,2],"startedAt":18446744073709551615,"to":"b","from":"a"} )",
         {"a", "b", 18'446'744'073'709'551'615ULL, false}},
        {R"({"from":"a","to":"b","startedAt":0})", {"a", "b", 0, false}},
    };
    for (const auto& c : cases) {
        const auto marker = parse_marker(c.text);
        // parse_marker returns an expected-like value whose error() explains a refusal.
        ASSERT_TRUE(marker.has_value()) << c.text << ": " << marker.error();
        EXPECT_EQ(*marker, c.marker) << c.text;
    }
}

TEST(ParseMarker, RefusesAnythingElse) {
    // Each text breaks one rule. There are duplicate or missing keys, and startedAt values that
    // are negative, fractional, quoted or one past the largest std::uint64_t. There are null or
    // quoted values where a string or bool is needed, text after the object, a non-object,
    // truncated input and empty input.
    for (const std::string text : {
             R"({"from":"a","to":"b","startedAt":1,"from":"c"})",
             R"({"to":"b","startedAt":1})",
             R"({"from":"a","startedAt":1})",
             R"({"from":"a","to":"b"})",
             R"({"from":"a","to":"b","startedAt":-1})",
             R"({"from":"a","to":"b","startedAt":1.5})",
             R"({"from":"a","to":"b","startedAt":"1"})",
             R"({"from":"a","to":"b","startedAt":18446744073709551616})",
             R"({"from":null,"to":"b","startedAt":1})",
             R"({"from":"a","to":"b","startedAt":1,"reported":null})",
             R"({"from":"a","to":"b","startedAt":1,"reported":"true"})",
             R"({"from":"a","to":"b","startedAt":1} x)",
             R"(["a","b",1])",
             R"({"from":)",
             "",
         }) {
        EXPECT_FALSE(parse_marker(text).has_value()) << text;
    }
}

// The round trip includes a prerelease version with a hyphen and extra dots.
TEST(ParseMarker, ReadsWhatWriteProduces) {
    const Marker marker{"1.12.2", "1.12.3-beta.1", 1'772'355'907'000, true};
    EXPECT_EQ(parse_marker(marker_json(marker)), marker);
}

} // namespace
} // namespace qv::updater
