/*
 * Tests a process-wide launcher log that keeps, stamps and sends log lines. Each line is cleaned:
 * trailing CR and LF are removed, registered secrets are masked, and long lines are cut. It is
 * kept with its source and time in a ring of the last 4000 lines, and sent as a "game-log" event
 * once a shell handle is set. `get_game_logs` returns the ring, or, when the ring is empty, an
 * announcement followed by the tail of the previous run's launcher.log from the game folder. The
 * state is global, so the fixture resets it before and after each test.
 */
#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "support/headless_shell.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace qv::inline core {
namespace {

using testing_support::TempFolder;
using testing_support::write_text;

// Expected as the first line, with source "launcher", when a previous run's log is brought back.
constexpr std::string_view announcement =
    "Fin du dernier lancement de Minecraft (avant l'ouverture du launcher) :";

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(unit);
    }
    return text;
}

// Pulls the "text" field out of each line of a `get_game_logs` result.
std::vector<std::string> texts(const json& lines) {
    std::vector<std::string> out;
    for (const json& line : lines) {
        out.push_back(line.at("text").get<std::string>());
    }
    return out;
}

// `folder` is declared before `shell`, so it is built first and its path exists when `shell` is
// constructed from it.
class LauncherLogTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    // The slot must be empty before the shell it points to goes away.
    void TearDown() override { reset_launcher_log_for_tests(); }

    void write_previous_run(std::string_view bytes) {
        write_text(folder.path() / "game" / "logs" / "launcher.log", bytes);
    }

    TempFolder folder;
    HeadlessShell shell{folder.path()};
};

TEST_F(LauncherLogTest, TrailingLineEndsAreRemovedAndNothingElse) {
    // Only trailing CR and LF are stripped, in any mix. A lone CR or LF in the middle stays, as do
    // leading tabs and trailing spaces.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"texte\r\n\r\n", "texte"}, {"  texte  \n", "  texte  "}, {"a\rb\nc\n\r\r\n", "a\rb\nc"},
        {"\r\n\n\r", ""},           {"\ttexte", "\ttexte"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(sanitize_log_line(input), expected) << input;
    }
}

// The secret is registered twice to show that a repeat is harmless, and the 15-byte secret is
// ignored. Every occurrence of the secret is masked, even inside a word ("x…y"). Masking applies
// to stored lines as well as to `sanitize_log_line`.
TEST_F(LauncherLogTest, SecretsOf16BytesOrMoreAreMaskedInEveryLaterLine) {
    const std::string short_secret = "abcdefghijklmno"; // 15 bytes
    const std::string secret = "0123456789abcdef";      // 16 bytes
    register_log_secret(short_secret);
    register_log_secret(secret);
    register_log_secret(secret);

    EXPECT_EQ(sanitize_log_line("jeton " + short_secret), "jeton " + short_secret);
    EXPECT_EQ(sanitize_log_line("x" + secret + "y et " + secret + "\n"), "x••••y et ••••");

    append_game_log("--accessToken " + secret);
    ASSERT_EQ(snapshot_logs().size(), 1u);
    EXPECT_EQ(snapshot_logs()[0].text, "--accessToken ••••");
}

TEST_F(LauncherLogTest, LongLinesAreCutAt2000CodePoints) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Length is counted in code points, not bytes. 1999 "a" followed by two three-byte characters
    // is 2001 code points, so the cut keeps one whole character and adds " …", leaving valid
    // UTF-8.
    const std::vector<Case> cases = {
        {repeat("a", 2000), repeat("a", 2000)},
        {repeat("a", 2001), repeat("a", 2000) + " …"},
        {repeat("é", 1000), repeat("é", 1000)},
        {repeat("é", 2001), repeat("é", 2000) + " …"},
        {repeat("a", 1999) + "€€", repeat("a", 1999) + "€ …"},
    };
    for (const Case& c : cases) {
        const std::string clean = sanitize_log_line(c.input);
        EXPECT_EQ(clean, c.expected);
        EXPECT_TRUE(is_valid_utf8(clean));
    }
    // 2000 kept code points plus the space and the ellipsis give 2002.
    EXPECT_EQ(count_code_points(sanitize_log_line(repeat("a", 5000))), 2002u);
}

TEST_F(LauncherLogTest, LineCarriesItsSourceTextAndTime) {
    // `at` is in Unix milliseconds, taken when the line is appended, so it falls between the two
    // readings.
    const std::uint64_t before = now_unix_ms();
    append_launcher_log("lancement\r\n");
    append_launcher_log_str("suite");
    append_game_log("[main/INFO]: prêt");
    const std::uint64_t after = now_unix_ms();

    const std::vector<LogLine> lines = snapshot_logs();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].source, "launcher");
    EXPECT_EQ(lines[0].text, "lancement");
    EXPECT_EQ(lines[1].source, "launcher");
    EXPECT_EQ(lines[2].source, "jeu");
    for (const LogLine& line : lines) {
        EXPECT_GE(line.at, before);
        EXPECT_LE(line.at, after);
    }
    EXPECT_EQ(to_json(LogLine{"jeu", "x", 7}).dump(), R"({"source":"jeu","text":"x","at":7})");
}

TEST_F(LauncherLogTest, RingKeepsTheLast4000Lines) {
    // 4001 appends push out the oldest line, so the ring runs from "2" to "4001".
    for (int i = 1; i <= 4001; ++i) {
        append_launcher_log(std::to_string(i));
    }
    const std::vector<LogLine> lines = snapshot_logs();
    ASSERT_EQ(lines.size(), log_ring_capacity);
    EXPECT_EQ(lines.front().text, "2");
    EXPECT_EQ(lines.back().text, "4001");
}

TEST_F(LauncherLogTest, EventsAreSentOnlyOnceTheSlotIsFilled) {
    // A line appended before a handle is set is stored but never sent later. Once the handle is
    // set, the next line's event payload equals its stored JSON form.
    append_launcher_log("avant");
    EXPECT_TRUE(shell.events().empty());

    set_log_app_handle(&shell);
    append_game_log("après");
    const auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "game-log");
    const LogLine stored = snapshot_logs().back();
    EXPECT_EQ(events[0].payload, to_json(stored));
    EXPECT_EQ(texts(get_game_logs(shell)), (std::vector<std::string>{"avant", "après"}));
}

TEST_F(LauncherLogTest, GameLinesOfOneReadAreLoggedSentAndReturnedAsLogged) {
    const std::string token = "jeton-de-session-0123456789";
    register_log_secret(token);
    set_log_app_handle(&shell);
    // The returned text is each cleaned line followed by "\n", an empty line included. The
    // trailing CR is stripped, the token is masked and the 2100-character line is cut, and the
    // same three lines are stored and sent.
    const std::string logged =
        append_game_log_lines({"[main/INFO]: token " + token + "\r", "", std::string(2100, 'x')});

    const std::string cut = std::string(2000, 'x') + " \u2026";
    const std::vector<std::string> expected = {"[main/INFO]: token \u2022\u2022\u2022\u2022", "",
                                               cut};
    EXPECT_EQ(logged, expected[0] + "\n\n" + cut + "\n");
    const std::vector<LogLine> lines = snapshot_logs();
    ASSERT_EQ(lines.size(), 3u);
    const auto events = shell.events_named("game-log");
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].source, "jeu");
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_EQ(events[i].payload, to_json(lines[i]));
    }
}

TEST_F(LauncherLogTest, LinesFromManyThreadsAreAllStoredAndSentInTheLogsOrder) {
    set_log_app_handle(&shell);
    std::vector<std::jthread> writers;
    writers.reserve(8);
    // 8 threads × 600 lines = 4800 appends and events. The ring keeps the last 4000, and they must
    // match the last 4000 events one for one, so storing and sending follow one order.
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 600; ++i) {
                append_game_log("fil " + std::to_string(t) + " ligne " + std::to_string(i));
            }
        });
    }
    // Clearing the vector joins every `jthread`, so all writes are done before the snapshot.
    writers.clear();
    const std::vector<LogLine> lines = snapshot_logs();
    ASSERT_EQ(lines.size(), log_ring_capacity);
    const auto events = shell.events_named("game-log");
    ASSERT_EQ(events.size(), 8u * 600u);
    // The ring holds the last lines logged: the last events must be those, in the same order.
    const std::size_t first = events.size() - lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(events[first + i].payload, to_json(lines[i])) << i;
    }
}

TEST_F(LauncherLogTest, EmptyRingBringsBackTheTailOfThePreviousRun) {
    std::string file;
    // 800 lines, of which the tail returned is the last 500 (301 to 800), after the announcement,
    // for 501 lines in all. Each is stamped at read time, not file time, and each is also sent as
    // an event.
    for (int i = 1; i <= 800; ++i) {
        file += "ligne " + std::to_string(i) + "\r\n";
    }
    write_previous_run(file);
    set_log_app_handle(&shell);

    const std::uint64_t before = now_unix_ms();
    const json lines = get_game_logs(shell);
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines[0].at("source"), "launcher");
    EXPECT_EQ(lines[0].at("text"), announcement);
    EXPECT_EQ(lines[1].at("source"), "jeu");
    EXPECT_EQ(lines[1].at("text"), "ligne 301");
    EXPECT_EQ(lines[500].at("text"), "ligne 800");
    for (const json& line : lines) {
        EXPECT_GE(line.at("at").get<std::uint64_t>(), before);
    }
    EXPECT_EQ(shell.events_named("game-log").size(), 501u);
}

TEST_F(LauncherLogTest, ShortPreviousRunIsReadWholeAndDecodedLossily) {
    // An invalid byte is replaced rather than rejected, "\r\r\n" ends a line with all its CRs
    // stripped, and a last line with no newline is kept.
    write_previous_run("première\nbad \xFF byte\r\r\nsans fin");
    EXPECT_EQ(texts(get_game_logs(shell)),
              (std::vector<std::string>{std::string(announcement), "première",
                                        "bad \xEF\xBF\xBD byte", "sans fin"}));
}

TEST_F(LauncherLogTest, NoOrBlankPreviousRunAddsNothing) {
    EXPECT_TRUE(get_game_logs(shell).empty());
    // A file holding only whitespace, including a no-break space, yields nothing, not even the
    // announcement, and the ring stays empty.
    write_previous_run(" \n\t\r\n\u00A0\n\n");
    EXPECT_TRUE(get_game_logs(shell).empty());
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(LauncherLogTest, NonEmptyRingIsReturnedWithoutReadingThePreviousRun) {
    write_previous_run("ancienne ligne\n");
    append_launcher_log("en cours");
    EXPECT_EQ(texts(get_game_logs(shell)), (std::vector<std::string>{"en cours"}));
}

TEST_F(LauncherLogTest, ClearEmptiesTheRingAndTheNextReadReloadsThePreviousRun) {
    write_previous_run("ancienne ligne\n");
    set_log_app_handle(&shell);
    ASSERT_EQ(get_game_logs(shell).size(), 2u);
    const std::size_t sent = shell.events().size();

    // Clearing sends no event. Since the ring is then empty, the next read loads the previous run
    // again.
    EXPECT_EQ(clear_game_logs(), nullptr);
    EXPECT_TRUE(snapshot_logs().empty());
    EXPECT_EQ(shell.events().size(), sent);

    EXPECT_EQ(texts(get_game_logs(shell)),
              (std::vector<std::string>{std::string(announcement), "ancienne ligne"}));
}

// Whatever stands in launcher.log's place, the first read answers at once and brings nothing
// back: only a regular file is read, never through a link, even to a previous run's log.
TEST_F(LauncherLogTest, APreviousRunThatIsNotAFileBringsNothingBackAtOnce) {
    using testing_support::OddEntry;
    const std::filesystem::path log = folder.path() / "game" / "logs" / "launcher.log";
    const std::filesystem::path elsewhere = folder.path() / "autre.log";
    write_text(elsewhere, "ligne d'ailleurs\n");
    // The log is removed and the state reset each time, so every kind gets a first read.
    // `make_odd_entry` may fail only for a device node, which is skipped.
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        std::filesystem::remove_all(log, ignored);
        reset_launcher_log_for_tests();
        if (!testing_support::make_odd_entry(log, kind, elsewhere)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        json lines;
        ASSERT_TRUE(testing_support::answers_at_once([&] { lines = get_game_logs(shell); }, log));
        EXPECT_EQ(lines, json::array());
    }
    // Reading through a link must leave its target untouched.
    EXPECT_EQ(testing_support::read_text(elsewhere), "ligne d'ailleurs\n");
}

TEST_F(LauncherLogTest, PreviousRunFollowsTheChosenGameFolder) {
    const auto chosen = folder.path() / "ailleurs";
    // A "gameDir" in settings.json moves the previous-run lookup to `<gameDir>/logs/launcher.log`,
    // in place of the default game folder.
    write_text(folder.path() / "settings.json", R"({"gameDir": ")" + chosen.string() + R"("})");
    write_text(chosen / "logs" / "launcher.log", "dans le dossier choisi\n");
    write_previous_run("dans le dossier par défaut\n");
    EXPECT_EQ(texts(get_game_logs(shell)).back(), "dans le dossier choisi");
}

TEST_F(LauncherLogTest, NoDataFolderGivesAnEmptyListAndLogsTheFailure) {
    // A default-built shell has no data folder. The read returns an empty list, writes to stderr,
    // and stores only that error line in the ring.
    HeadlessShell no_folder;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(get_game_logs(no_folder).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    const std::vector<LogLine> stored = snapshot_logs();
    ASSERT_FALSE(stored.empty());
    for (const LogLine& line : stored) {
        EXPECT_EQ(line.text, "Erreur : aucun dossier de données");
    }
}

} // namespace
} // namespace qv::inline core
