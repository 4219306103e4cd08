/*
 * Tests the path the game's output takes. LineCollector cuts raw pipe bytes into lines and keeps
 * only a bounded part of an unfinished one. GameOutputPumps read a started GameProcess's output
 * and error pipes into a GameLogFile, the launcher log and game-log events. The GameOutput fixture
 * registers the access token as a log secret and runs a fake game from a script. It then waits for
 * the process and for the pumps to drain. Further tests check that GameLogFile::create empties the
 * previous log and replaces whatever odd entry stands at its path.
 */
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "launch/game_output.hpp"
#include "launch/game_process.hpp"
#include "support/fake_game.hpp"
#include "support/file_size_limit.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/open_descriptors.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing_support::fake_java_program;
using testing_support::FakeGameScript;
using testing_support::launcher_texts;
using testing_support::open_descriptor_count;
using testing_support::read_text;
using testing_support::TempFolder;

// Registered as a log secret and passed to the fake game, so any output carrying it must come out
// masked.
const std::string access_token = "eyJhbGciOiJIUzI1NiJ9.fake-access-token.signature";
// Four bullet characters, which each occurrence of a secret becomes.
const std::string masked = "\u2022\u2022\u2022\u2022";
// A space and an ellipsis, added to a line cut at its length limit.
const std::string cut_mark = " \u2026";

// feed passes each finished line, without its line feed, to the callback; the unfinished rest
// stays in the collector.
std::vector<std::string> collect_lines(LineCollector& collector, std::string_view bytes) {
    std::vector<std::string> lines;
    collector.feed(bytes, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(LineCollector, CutsLinesAcrossPiecesAndKeepsTheUnfinishedOne) {
    LineCollector collector;

    EXPECT_THAT(collect_lines(collector, "first\nsec"), ElementsAre("first"));
    // Only the line feed ends a line at this level: a carriage return stays in the line, and two
    // feeds in a row give an empty line.
    EXPECT_THAT(collect_lines(collector, "ond\r\n\nthi"), ElementsAre("second\r", ""));
    EXPECT_THAT(collect_lines(collector, "rd"), ElementsAre());
    // finish hands over the unfinished tail once; a second call has nothing left.
    EXPECT_EQ(collector.finish(), "third");
    EXPECT_EQ(collector.finish(), std::nullopt);
}

TEST(LineCollector, KeepsABoundedPartOfALineWithoutEnd) {
    LineCollector collector;
    const std::string piece(game_output_read_bytes, 'x');
    for (int read = 0; read < 640; ++read) { // 5 MiB without a line feed
        EXPECT_THAT(collect_lines(collector, piece), ElementsAre());
        // Memory stays capped however long the line grows.
        ASSERT_LE(collector.collected_bytes(), max_collected_line_bytes);
    }

    // The feed ends the overlong line, which keeps its first max_collected_line_bytes bytes;
    // everything after them, "tail" included, is dropped.
    const std::vector<std::string> lines = collect_lines(collector, "tail\nnext\n");

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(max_collected_line_bytes, 'x'));
    EXPECT_EQ(lines[1], "next");
    EXPECT_EQ(collector.collected_bytes(), 0u);
}

// Runs the fake game with its instructions, pumping its output as the launch does, until the
// game and both pumps are done.
class GameOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_launcher_log_for_tests();
        // Log events go to app, and the token is registered before the game runs, so it is masked
        // from the first line on.
        set_log_app_handle(&app);
        register_log_secret(access_token);
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // Once drained, the run holds nothing open: the pipes and the log file are closed.
    void run_game(const std::string& instructions) {
        FakeGameScript script(folder.path() / "script", instructions);
        // Descriptors are counted before anything opens, so the final count shows the run closed
        // all it opened.
        const std::size_t descriptors = open_descriptor_count();
        std::shared_ptr<GameOutputPumps> pumps;
        {
            // The log file and the process live in this block, so their handles are gone before
            // the count is compared; only pumps outlives it.
            auto file = GameLogFile::create(log_file());
            ASSERT_TRUE(file) << file.error().message();
            auto game = GameProcess::start(fake_java_program, {"--accessToken", access_token},
                                           folder.path());
            ASSERT_TRUE(game) << game.error().message();
            // The pipes are taken out of the process and handed to the pumps, which read them
            // while the game runs.
            pumps = GameOutputPumps::start(game->take_output(), game->take_errors(), *file);
            // The game's exit comes first; the pumps may still hold output after it, hence the
            // drain below.
            ASSERT_TRUE(game->wait());
        }
        // The bounded wait makes a stuck pump fail the test instead of hanging it.
        ASSERT_TRUE(pumps->wait_until_drained(60s));
        EXPECT_EQ(open_descriptor_count(), descriptors);
    }

    std::filesystem::path log_file() const { return folder.path() / "launcher.log"; }

    std::vector<std::string> file_lines() const {
        const std::string bytes = read_text(log_file());
        // Every line in the file ends with a line feed, even one the game printed without.
        EXPECT_TRUE(bytes.empty() || bytes.ends_with('\n'));
        std::vector<std::string> lines;
        std::istringstream in(bytes);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> game_log_event_texts() const {
        std::vector<std::string> texts;
        for (const auto& event : app.events_named("game-log")) {
            // Every game-log event comes from the game source.
            EXPECT_EQ(event.payload.at("source"), "jeu");
            texts.push_back(event.payload.at("text").get<std::string>());
        }
        return texts;
    }

    TempFolder folder;
    HeadlessShell app;
};

TEST_F(GameOutput, LinesReachTheLogTheEventsAndTheFileSanitized) {
    run_game("out crlf line\\r\n"
             "out\n"
             "out bad \\xff\\xc3 bytes\n"
             "fill 3000 \\xc3\\xa9\n"
             "out\n"
             "out token {accessToken} in the middle\n"
             "put last line without feed");

    // The same sanitized lines must reach the file, the launcher log and the events. A trailing
    // carriage return is dropped, each invalid byte becomes one U+FFFD, and the token is masked.
    // The fill line is cut at 2000 characters, not bytes: 2000 two-byte é keep 4000 bytes, then
    // cut_mark.
    const std::vector<std::string> expected{
        "crlf line",
        "",
        "bad \ufffd\ufffd bytes",
        [] {
            std::string line;
            for (int i = 0; i < 2000; ++i) {
                line += "\u00e9";
            }
            return line + cut_mark;
        }(),
        "token " + masked + " in the middle",
        "last line without feed",
    };
    EXPECT_THAT(file_lines(), ElementsAreArray(expected));
    EXPECT_THAT(launcher_texts(), ElementsAreArray(expected));
    EXPECT_THAT(game_log_event_texts(), ElementsAreArray(expected));
    for (const auto& line : snapshot_logs()) {
        EXPECT_EQ(line.source, "jeu");
    }
}

TEST_F(GameOutput, TheAccessTokenIsNowhere) {
    // The token appears alone, inside an error-stream line, and twice with nothing between; the
    // last checks expect each occurrence masked on its own.
    run_game("out {accessToken}\n"
             "err Caused by: bad token {accessToken}\\r\n"
             "put {accessToken}{accessToken}");

    EXPECT_THAT(read_text(log_file()), Not(HasSubstr(access_token)));
    for (const auto& event : app.events()) {
        EXPECT_THAT(dump_compact(event.payload), Not(HasSubstr(access_token)));
    }
    for (const auto& text : launcher_texts()) {
        EXPECT_THAT(text, Not(HasSubstr(access_token)));
    }
    EXPECT_THAT(read_text(log_file()), HasSubstr("Caused by: bad token " + masked + "\n"));
    EXPECT_THAT(read_text(log_file()), HasSubstr(masked + masked + "\n"));
}

TEST_F(GameOutput, OutputAndErrorsShareTheFileLineByWholeLine) {
    // Long lines on both pipes at once: a line split or mixed with the other's shows.
    constexpr int lines_per_pipe = 300;
    // Each line is its pipe name, its number and 1500 filler letters, so a split or mixed line
    // breaks the per-pipe comparison.
    const auto line_of = [](std::string_view pipe, int number) {
        return std::string(pipe) + "-" + std::to_string(number) + "-" +
               std::string(1500, pipe == "out" ? 'o' : 'e');
    };
    std::string instructions;
    std::vector<std::string> output_lines;
    std::vector<std::string> error_lines;
    for (int number = 0; number < lines_per_pipe; ++number) {
        output_lines.push_back(line_of("out", number));
        error_lines.push_back(line_of("err", number));
        instructions += "out " + output_lines.back() + "\nerr " + error_lines.back() + "\n";
    }

    run_game(instructions);

    // Each pipe's lines in their order, whatever the order between the two.
    const auto lines_from = [](const std::vector<std::string>& lines, std::string_view pipe) {
        std::vector<std::string> kept;
        std::ranges::copy_if(lines, std::back_inserter(kept),
                             [pipe](const std::string& line) { return line.starts_with(pipe); });
        return kept;
    };
    const std::vector<std::string> in_file = file_lines();
    // Nothing is lost, split or merged on its way into the file.
    EXPECT_EQ(in_file.size(), 2u * lines_per_pipe);
    EXPECT_THAT(lines_from(in_file, "out-"), ElementsAreArray(output_lines));
    EXPECT_THAT(lines_from(in_file, "err-"), ElementsAreArray(error_lines));
    EXPECT_EQ(launcher_texts().size(), 2u * lines_per_pipe);
}

TEST_F(GameOutput, MegabytesWithoutLineFeedBecomeOneCutLine) {
    run_game("fill 6000000 x\n"
             "out\n"
             "out after\n");

    // Six million x become one line cut at 2000 characters; the bare out that follows ends that
    // line without adding an empty one.
    EXPECT_THAT(file_lines(), ElementsAre(std::string(2000, 'x') + cut_mark, "after"));
    EXPECT_THAT(launcher_texts(), ElementsAre(std::string(2000, 'x') + cut_mark, "after"));
}

// A game log that can no longer grow loses lines from the file only: every line is still in the
// launcher log, and the failure is said there once, not once per line.
TEST_F(GameOutput, AFailedWriteToTheGameLogIsReportedOnce) {
    constexpr int lines = 1000; // 1.5 MB in all, past the 1 MiB allowed
    {
        // Written files may grow only to the limit within this block, so writes past it fail with
        // "File too large".
        const testing_support::FileSizeLimit limit;
        // The \n in the repeated piece ends a line each time, giving 1000 lines of 1500 x.
        run_game("fill " + std::to_string(lines) + " " + std::string(1500, 'x') + "\\n\n");
    }

    const std::vector<std::string> texts = launcher_texts();
    const std::string failure = "Erreur : écriture impossible dans le journal du jeu (" +
                                log_file().string() +
                                " : File too large) ; la sortie du jeu reste dans ces logs.";
    // The failure is said once, while every line still reaches the launcher log.
    EXPECT_EQ(std::ranges::count(texts, failure), 1);
    EXPECT_EQ(std::ranges::count(texts, std::string(1500, 'x')), lines);
    EXPECT_LE(std::filesystem::file_size(log_file()), 1024u * 1024u);
}

TEST_F(GameOutput, NothingPrintedLeavesAnEmptyFile) {
    // A game that prints nothing.
    run_game("exit 0\n");

    EXPECT_EQ(read_text(log_file()), "");
    EXPECT_THAT(launcher_texts(), ElementsAre());
}

TEST(GameLogFile, CreateEmptiesThePreviousRun) {
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "launcher.log";
    testing_support::write_text(path, "previous run\n");

    // create truncates the earlier run's content.
    auto file = GameLogFile::create(path);
    ASSERT_TRUE(file);
    (*file)->write_lines("new run\n");

    EXPECT_EQ(read_text(path), "new run\n");
    // create makes no missing folder and reports ENOENT instead.
    EXPECT_EQ(GameLogFile::create(folder.path() / "missing" / "launcher.log").error(),
              std::errc::no_such_file_or_directory);
}

// Whatever stands in the game log's place, the new run's log is made at once and nothing is
// written through it: a link, pipe, socket or device gives way to a new file, with a line in the
// launcher log, and what a link or a second name led to keeps its content; a folder is refused.
TEST(GameLogFile, WhatStandsInItsPlaceIsReplacedAtOnceNeverWrittenThrough) {
    using testing_support::OddEntry;
    const TempFolder folder;
    const std::filesystem::path path = folder.path() / "launcher.log";
    const std::filesystem::path players_file = folder.path() / "notes.txt";
    testing_support::write_text(players_file, "fichier du joueur\n");
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        // The error_code form, so a path missing in the first round raises nothing.
        std::filesystem::remove_all(path, ignored);
        reset_launcher_log_for_tests();
        // notes.txt is the target for kinds that lead to another file, and its content must
        // survive them all.
        if (!testing_support::make_odd_entry(path, kind, players_file)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        qv::Expected<std::shared_ptr<GameLogFile>, std::error_code> file;
        ASSERT_TRUE(
            testing_support::answers_at_once([&] { file = GameLogFile::create(path); }, path));
        if (kind == OddEntry::folder) {
            // A folder is refused with is_a_directory, left in place and not logged.
            EXPECT_EQ(file.error(), std::errc::is_a_directory);
            EXPECT_TRUE(std::filesystem::is_directory(path));
            EXPECT_THAT(launcher_texts(), ElementsAre());
            continue;
        }
        ASSERT_TRUE(file) << file.error().message();
        (*file)->write_lines("nouvelle partie\n");
        // symlink_status looks at the entry itself, so a link left in place would fail here.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(read_text(path), "nouvelle partie\n");
        // One log line names what stood there.
        EXPECT_THAT(launcher_texts(), ElementsAre("Le journal du jeu " + path.string() + " était " +
                                                  testing_support::odd_entry_french_name(kind) +
                                                  " : remplacé par un nouveau fichier."));
    }

    std::filesystem::remove(path);
    // A hard link is a regular file, so nothing is logged, but the log must not write through into
    // the player's file that shares its content.
    std::filesystem::create_hard_link(players_file, path);
    reset_launcher_log_for_tests();
    auto file = GameLogFile::create(path);
    ASSERT_TRUE(file);
    (*file)->write_lines("nouvelle partie\n");
    EXPECT_EQ(read_text(path), "nouvelle partie\n");
    EXPECT_THAT(launcher_texts(), ElementsAre());

    // The player's file keeps its content through every round.
    EXPECT_EQ(read_text(players_file), "fichier du joueur\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    // No temporary or extra entry is left in the folder.
    EXPECT_THAT(names, ElementsAre("launcher.log", "notes.txt"));
}

} // namespace
} // namespace qv::game
