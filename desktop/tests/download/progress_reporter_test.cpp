/*
 * Tests ProgressReporter, which turns stage labels, percents and byte counts into ProgressReport
 * values and passes them to an emitter. Reports that are not forced are throttled to one per 80
 * ms. The fixture records every report under a mutex, since the emitter runs on whichever thread
 * reports. It drives the reporter with ManualClock, so throttling depends only on the advances a
 * test makes. The cases cover the throttle window, forced reports, mapping bytes into a percent
 * range, a percent that never goes down, clamping, label logging, the JSON payload, an emitter
 * that calls back into the reporter, and game_progress_emitter.
 */
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "download/progress_reporter.hpp"
#include "install/prepare_game.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::launcher_texts;

// A clock that moves only when the test says so; readable from any thread.
class ManualClock {
  public:
    std::chrono::steady_clock::time_point now() const {
        // The atomic tick count is nanoseconds since the steady clock's epoch, so download threads
        // can read it while the test thread advances it.
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ticks_.load()));
    }
    void advance(std::chrono::nanoseconds by) { ticks_.fetch_add(by.count()); }

  private:
    std::atomic<std::int64_t> ticks_{std::chrono::nanoseconds(1h).count()};
};

class ProgressReporterTest : public ::testing::Test {
  protected:
    // The log is reset on both sides, so launcher_texts sees only this test's lines.
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    std::vector<ProgressReport> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<float> percents() const {
        std::vector<float> values;
        for (const auto& report : reports()) {
            values.push_back(report.percent);
        }
        return values;
    }
    float last_percent() const { return reports().back().percent; }

    ManualClock clock;
    // Reports may arrive from several download threads at once, so they are appended under the
    // lock.
    ProgressReporter reporter{[this](const ProgressReport& report) {
                                  std::lock_guard lock(mutex_);
                                  reports_.push_back(report);
                              },
                              [this] { return clock.now(); }};

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<ProgressReport> reports_;
};

TEST_F(ProgressReporterTest, SendsNothingAtCreationAndTheFirstUnforcedReportGoesOut) {
    EXPECT_THAT(reports(), IsEmpty());

    // An unforced report goes out even at the same instant the reporter was made, carrying an
    // empty label and 0.
    reporter.emit_progress(false);

    EXPECT_THAT(reports(), ElementsAre(ProgressReport{"", 0.0f}));
}

// After a forced report at 0 ms, one unforced report is tried after the given delay.
struct ThrottleCase {
    std::chrono::nanoseconds delay;
    bool sent;
};

class Throttle : public ProgressReporterTest, public ::testing::WithParamInterface<ThrottleCase> {};

// set_progress_percent sends one forced report, and the unforced attempt is the second. The
// boundary cases show that 80 ms minus 1 ns is refused while exactly 80 ms is sent.
TEST_P(Throttle, UnforcedReportsWaitEightyMillisecondsAfterTheLastOne) {
    reporter.set_progress_percent(5);
    clock.advance(GetParam().delay);

    reporter.emit_progress(false);

    EXPECT_EQ(reports().size(), GetParam().sent ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Delays, Throttle,
                         testing::Values(ThrottleCase{0ns, false}, ThrottleCase{50ms, false},
                                         ThrottleCase{80ms - 1ns, false}, ThrottleCase{80ms, true},
                                         ThrottleCase{1s, true}));

// set_byte_range forces a report at 15. 80 ms later the first 10 bytes give 15 + 10 / 100000 × 75
// = 15.0075, and the other 99 calls fall within 50 ms of that report.
TEST_F(ProgressReporterTest, HundredUnforcedCallsInFiftyMillisecondsSendOnlyTheFirst) {
    reporter.add_total_bytes(100'000);
    reporter.set_byte_range(15, 90);
    clock.advance(80ms);
    for (int call = 0; call < 100; ++call) {
        reporter.add_done_bytes(10);
        clock.advance(500us);
    }

    // The range's start, then the report of the first chunk only.
    EXPECT_THAT(percents(), ElementsAre(15.0f, 15.0f + 10.0f / 100'000.0f * 75.0f));
}

// No time passes before the first call, so all 100 calls, spread over 50 ms, fall inside the
// window opened by the range's forced report.
TEST_F(ProgressReporterTest, UnforcedCallsRightAfterAReportSendNothing) {
    reporter.add_total_bytes(1000);
    reporter.set_byte_range(15, 90);
    for (int call = 0; call < 100; ++call) {
        reporter.add_done_bytes(1);
        clock.advance(500us);
    }

    EXPECT_EQ(reports().size(), 1u);
}

// The unforced call at 129 ms comes 79 ms after the forced 93, so it is refused; at 130 ms it is
// sent. The window therefore restarts at the last forced report.
TEST_F(ProgressReporterTest, ForcedReportsAreNeverThrottledAndRestartTheWindow) {
    reporter.emit_progress(false);
    reporter.set_progress_label("Finalisation");
    reporter.set_progress_percent(90);
    clock.advance(50ms);
    reporter.set_progress_percent(93);
    clock.advance(79ms);
    reporter.emit_progress(false);
    clock.advance(1ms);
    reporter.emit_progress(false);

    EXPECT_THAT(percents(), ElementsAre(0.0f, 0.0f, 90.0f, 93.0f, 93.0f));
}

// 12 threads × 1000 bytes fill the 12000-byte total with the clock stopped. After the range's
// forced report only one unforced report can get through, and the forced report at the end shows
// all bytes done as 90.
TEST_F(ProgressReporterTest, OfManyThreadsReportingTogetherOnlyOneSendsPerWindow) {
    reporter.add_total_bytes(12 * 1000);
    reporter.set_byte_range(15, 90);
    clock.advance(80ms);
    // The latch makes all threads start together; the jthreads are joined at the end of the block
    // before anything is checked.
    std::latch start(12);
    {
        std::vector<std::jthread> downloads;
        downloads.reserve(12);
        for (int download = 0; download < 12; ++download) {
            downloads.emplace_back([&] {
                start.arrive_and_wait();
                for (int chunk = 0; chunk < 1000; ++chunk) {
                    reporter.add_done_bytes(1);
                }
            });
        }
    }
    EXPECT_EQ(reports().size(), 2u);

    reporter.emit_progress(true);
    EXPECT_EQ(last_percent(), 90.0f);
}

// Forced reports from several threads at once leave one at a time: the page receives them in the
// order of their percents.
TEST_F(ProgressReporterTest, ReportsOfManyThreadsReachThePageInTheOrderOfTheirPercents) {
    // Each of the 4000 bytes is followed by a forced report, so many threads send at once. The
    // sequence must still rise, and it ends at 100 once every byte is counted.
    reporter.add_total_bytes(8 * 500);
    reporter.set_byte_range(0, 100);
    std::latch start(8);
    {
        std::vector<std::jthread> downloads;
        downloads.reserve(8);
        for (int download = 0; download < 8; ++download) {
            downloads.emplace_back([&] {
                start.arrive_and_wait();
                for (int chunk = 0; chunk < 500; ++chunk) {
                    reporter.add_done_bytes(1);
                    reporter.emit_progress(true);
                }
            });
        }
    }
    const std::vector<float> sent = percents();
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_EQ(sent.back(), 100.0f);
}

struct RangeCase {
    float start;
    float end;
    std::uint64_t total;
    std::uint64_t done;
    // Bytes subtracted after being added, as when a failed attempt is taken back.
    std::uint64_t taken_back;
    float shown;
};

class ByteRange : public ProgressReporterTest, public ::testing::WithParamInterface<RangeCase> {};

// The percent shown is start + (done / total) × (end − start), with done / total kept within 0 to
// 1 and the result kept within 0 to 100. For example, 0 + 1 / 3 × 100 gives 33.3333.
TEST_P(ByteRange, MapsTheBytesReceivedIntoTheRange) {
    const RangeCase& c = GetParam();
    reporter.add_total_bytes(c.total);
    reporter.set_byte_range(c.start, c.end);
    reporter.add_done_bytes(c.done);
    reporter.subtract_done_bytes(c.taken_back);

    reporter.emit_progress(true);

    EXPECT_FLOAT_EQ(last_percent(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ByteRange,
    testing::Values(RangeCase{15, 90, 1000, 400, 0, 45},   // 15 + 0.4 × 75
                    RangeCase{15, 90, 1000, 0, 0, 15},     // nothing counted yet
                    RangeCase{15, 90, 1000, 1000, 0, 90},  // all received
                    RangeCase{15, 90, 1000, 5000, 0, 90},  // sizes announced too small
                    RangeCase{15, 90, 0, 500, 0, 15},      // no total: the range's start
                    RangeCase{15, 90, 1000, 100, 300, 15}, // negative done counts as 0
                    RangeCase{0, 100, 3, 1, 0, 100.0f / 3.0f},
                    RangeCase{90, 150, 10, 10, 0, 100})); // clamped to 100

TEST_F(ProgressReporterTest, ThePercentSentNeverGoesDown) {
    reporter.set_progress_percent(96);
    reporter.set_progress_percent(93);
    // The lower value still produces a report, but it carries the higher percent.
    EXPECT_THAT(percents(), ElementsAre(96.0f, 96.0f));
}

TEST_F(ProgressReporterTest, AFailedAttemptTakenBackKeepsTheHighestPercentOnThePage) {
    reporter.add_total_bytes(1000);
    reporter.set_byte_range(15, 90);
    clock.advance(80ms);
    reporter.add_done_bytes(400);
    clock.advance(80ms);
    reporter.subtract_done_bytes(400);
    clock.advance(80ms);
    reporter.add_done_bytes(600);

    // Taking back the 400 bytes would give 15, but 45 is kept. The next 600 bytes count from zero
    // again, giving 15 + 0.6 × 75 = 60.
    EXPECT_THAT(percents(), ElementsAre(15.0f, 45.0f, 45.0f, 60.0f));
}

TEST_F(ProgressReporterTest, LeavingTheRangeKeepsTheCountersForTheNextRange) {
    reporter.add_total_bytes(1000);
    reporter.set_byte_range(15, 90);
    reporter.add_done_bytes(400);
    reporter.set_progress_percent(50);
    reporter.set_byte_range(60, 100);

    // The 400 bytes survive the switch of range: 60 + 0.4 × 40 = 76 in the new range of 60 to 100.
    EXPECT_THAT(percents(), ElementsAre(15.0f, 50.0f, 76.0f));
}

TEST_F(ProgressReporterTest, OutOfRangePercentagesAreClampedAndNeverStickTheBar) {
    const float values[] = {-5.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 12.5f,
                            std::numeric_limits<float>::infinity()};
    for (float value : values) {
        reporter.set_progress_percent(value);
    }
    // −5, −0 and NaN all show as 0, and infinity as 100. A NaN does not stop the later 12.5 from
    // showing.
    EXPECT_THAT(percents(), ElementsAre(0.0f, 0.0f, 0.0f, 12.5f, 100.0f));
    // The −0 input is sent as +0, not as a negative zero.
    EXPECT_FALSE(std::signbit(percents()[1]));
}

TEST_F(ProgressReporterTest, EveryLabelGoesToTheLogAndCarriesTheFollowingReports) {
    reporter.set_progress_percent(1);
    reporter.set_progress_label("Vérification du jeu");
    reporter.set_progress_label("Vérification du jeu");
    reporter.set_progress_percent(3);

    EXPECT_THAT(reports(),
                ElementsAre(ProgressReport{"", 1.0f}, ProgressReport{"Vérification du jeu", 1.0f},
                            ProgressReport{"Vérification du jeu", 1.0f},
                            ProgressReport{"Vérification du jeu", 3.0f}));
    // A label set twice is logged twice, and each label report keeps the current percent.
    EXPECT_THAT(launcher_texts(), ElementsAre("Vérification du jeu", "Vérification du jeu"));
}

struct PayloadCase {
    float percent;
    std::string text;
};

class ProgressPayload : public ::testing::TestWithParam<PayloadCase> {};

// The percent is written in the shortest form that reads back as the same float, always with a
// decimal point. 100 / 3 therefore gives "33.333332", and NaN or infinity become null.
TEST_P(ProgressPayload, WritesTheShortestSinglePrecisionForm) {
    ProgressReport report{"Téléchargement du jeu", GetParam().percent};
    EXPECT_EQ(dump_compact(to_json(report)),
              R"({"label":"Téléchargement du jeu","percent":)" + GetParam().text + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Percents, ProgressPayload,
    testing::Values(PayloadCase{15.0f, "15.0"}, PayloadCase{0.0f, "0.0"},
                    PayloadCase{100.0f, "100.0"}, PayloadCase{10.5f, "10.5"},
                    PayloadCase{0.1f, "0.1"}, PayloadCase{100.0f / 3.0f, "33.333332"},
                    PayloadCase{15.000015f, "15.000015"},
                    PayloadCase{std::numeric_limits<float>::quiet_NaN(), "null"},
                    PayloadCase{std::numeric_limits<float>::infinity(), "null"}));

// The page's handle may do anything while it sends a report, the reporter's own calls included:
// the report goes out with the reporter free, and what changed meanwhile follows it.
TEST(ProgressReporterEmitter, RunsWithTheReporterFreeAndMayCallBackIntoIt) {
    std::vector<ProgressReport> sent;
    std::future<void> other_thread;
    bool other_thread_returned = false;
    // Filled in after construction, because the emitter needs the very reporter it is given to.
    ProgressReporter* reporter = nullptr;
    ProgressReporter reporter_under_test([&](const ProgressReport& report) {
        sent.push_back(report);
        if (sent.size() != 1) {
            return;
        }
        // A stage change of another thread returns while the first report is out...
        other_thread = std::async(std::launch::async, [&] { reporter->set_progress_percent(40); });
        // The other thread can only finish if the reporter is not held while the emitter runs.
        other_thread_returned = other_thread.wait_for(20s) == std::future_status::ready;
        // ...and so does one of the emitter itself (held, the reporter would never return).
        if (other_thread_returned) {
            reporter->set_progress_label("Finalisation");
        }
    });
    reporter = &reporter_under_test;

    reporter->set_progress_label("Téléchargement du jeu");

    EXPECT_TRUE(other_thread_returned);
    // Only two reports arrive: the percent set during the first send is carried by the next
    // report, together with the emitter's own new label.
    EXPECT_THAT(sent, ElementsAre(ProgressReport{"Téléchargement du jeu", 0.0f},
                                  ProgressReport{"Finalisation", 40.0f}));
}

TEST(GameProgressEmitter, SendsGameProgressToThePage) {
    HeadlessShell app;
    ProgressReporter reporter(game_progress_emitter(app));

    reporter.set_progress_percent(15);

    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "game-progress");
    // The percent comes out as "15.0", in the same compact JSON form as the payload tests above.
    EXPECT_EQ(dump_compact(events[0].payload), R"({"label":"","percent":15.0})");
}

} // namespace
} // namespace qv::game
