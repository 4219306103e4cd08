#include "core/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::inline core {
namespace {

using namespace std::chrono_literals;

// Blocked tasks may outlive a failed test, so what they touch lives on the heap.
TEST(Tasks, BlockingTasksDoNotStarveOthers) {
    constexpr int count = 20;
    struct Shared {
        std::latch all_started{count};
        std::atomic<int> finished{0};
    };
    const auto shared = std::make_shared<Shared>();
    for (int i = 0; i < count; ++i) {
        spawn([shared] {
            shared->all_started.arrive_and_wait(); // needs all twenty running at once
            shared->finished.fetch_add(1);
        });
    }
    EXPECT_TRUE(wait_for_idle_tasks(60s));
    EXPECT_EQ(shared->finished.load(), count);
}

TEST(Tasks, WaitForIdleSeesRunningAndQueuedTasks) {
    struct Shared {
        std::latch release{1};
        std::atomic<int> ran{0};
    };
    const auto shared = std::make_shared<Shared>();
    spawn([shared] {
        shared->release.wait();
        shared->ran.fetch_add(1);
    });
    EXPECT_FALSE(wait_for_idle_tasks(20ms));
    shared->release.count_down();
    EXPECT_TRUE(wait_for_idle_tasks(60s));
    EXPECT_EQ(shared->ran.load(), 1);

    for (int round = 0; round < 50; ++round) { // workers are reused once idle
        spawn([shared] { shared->ran.fetch_add(1); });
    }
    EXPECT_TRUE(wait_for_idle_tasks(60s));
    EXPECT_EQ(shared->ran.load(), 51);
}

TEST(Tasks, SleepForEndsEarlyWhenStopped) {
    std::stop_source source;
    std::atomic<bool> completed{true};
    const auto started = std::chrono::steady_clock::now();
    std::jthread sleeper([&] { completed = sleep_for(source.get_token(), 10min); });
    std::this_thread::sleep_for(20ms);
    source.request_stop();
    sleeper.join();
    EXPECT_FALSE(completed.load());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5min);

    EXPECT_FALSE(sleep_for(source.get_token(), 10min)); // already stopped
}

TEST(Tasks, SleepForCompletesWithoutStop) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleep_for(std::stop_token{}, 15ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 15ms);
}

TEST(Tasks, SpawnEveryTicksAndDoesNotCountAsBusy) {
    struct Shared {
        std::atomic<int> ticks{0};
    };
    const auto shared = std::make_shared<Shared>();
    spawn_every(5ms, [shared] { shared->ticks.fetch_add(1); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (shared->ticks.load() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(shared->ticks.load(), 3);

    spawn_every(1h, [] {});
    EXPECT_TRUE(wait_for_idle_tasks(60s));
}

// Time that moves only as scripted: each tick takes the time given for it, and each wait ends at
// the instant waited for, or later by the oversleep given for it (the computer slept). After the
// last scripted tick the wait stops the task.
struct ScriptedTime {
    std::vector<std::chrono::seconds> tick_lengths;
    std::vector<std::chrono::seconds> oversleeps;

    std::mutex mutex;
    std::chrono::seconds now{0};
    std::size_t waits = 0;
    std::vector<std::chrono::seconds> fired;
    std::promise<void> finished;

    static BootClock::time_point instant(std::chrono::seconds at) {
        return BootClock::time_point(at);
    }

    void tick() {
        std::lock_guard lock(mutex);
        fired.push_back(now);
        now += tick_lengths.at(fired.size() - 1);
    }

    bool wait_until(BootClock::time_point due) {
        std::lock_guard lock(mutex);
        const auto due_at =
            std::chrono::duration_cast<std::chrono::seconds>(due.time_since_epoch());
        now = std::max(now, due_at) + oversleeps.at(waits);
        if (++waits == tick_lengths.size()) {
            finished.set_value();
            return false;
        }
        return true;
    }
};

TEST(Tasks, SpawnEveryCountsEachPeriodFromWhenTheTickFired) {
    using std::chrono::seconds;
    auto time = std::make_shared<ScriptedTime>();
    // Ticks of 100 s; after the second one the computer sleeps 1,000 s longer than the wait; the
    // third tick runs 900 s, past its period.
    time->tick_lengths = {seconds(100), seconds(100), seconds(900), seconds(100), seconds(100)};
    time->oversleeps = {seconds(0), seconds(1000), seconds(0), seconds(0), seconds(0)};
    std::future<void> finished = time->finished.get_future();
    TickClock clock{
        [time] {
            std::lock_guard lock(time->mutex);
            return ScriptedTime::instant(time->now);
        },
        [time](std::stop_token, BootClock::time_point due) { return time->wait_until(due); }};
    spawn_every(
        600s, [time] { time->tick(); }, clock);
    ASSERT_EQ(finished.wait_for(60s), std::future_status::ready);

    std::lock_guard lock(time->mutex);
    // 0 and 600: the period starts when a tick fires, not when it ends. 2200: late after the
    // sleep. 3100: at once when the long tick ends, due since 2800. 3700: a period after it fired.
    EXPECT_EQ(time->fired, (std::vector<seconds>{seconds(0), seconds(600), seconds(2200),
                                                 seconds(3100), seconds(3700)}));
}

TEST(Tasks, RunBlockingGivesTheResultOfWorkDoneOnAnotherThread) {
    const auto caller = std::this_thread::get_id();
    // A value that can only be moved, like a held connection.
    auto result = run_blocking(
        [caller] { return std::make_unique<bool>(std::this_thread::get_id() != caller); });
    ASSERT_TRUE(result);
    EXPECT_TRUE(**result);
}

// Without it the throw would end the process, as any task's does.
TEST(Tasks, RunBlockingGivesTheTextOfWorkThatEndedWithoutResult) {
    const auto result = run_blocking([]() -> int { throw std::runtime_error("listener lost"); });
    EXPECT_EQ(result, tl::unexpected(std::string("listener lost")));
    EXPECT_TRUE(wait_for_idle_tasks(60s));
}

struct ParallelCase {
    std::size_t count;
    std::size_t at_once;
    std::size_t together; // how many items run at the same time, at most and at least once
};

class RunParallel : public ::testing::TestWithParam<ParallelCase> {};

// The first items wait for one another at a gate that opens once `together` of them have come, so
// the call cannot end unless that many run at the same time. Each item's mark is written last,
// with no lock: the marks are only all there when the call waits for its runners.
TEST_P(RunParallel, RunsEveryItemOnceWithAsManyAtOnceAsAllowed) {
    const ParallelCase c = GetParam();
    std::vector<int> runs(c.count, 0);
    std::mutex mutex;
    std::condition_variable arrivals;
    std::size_t arrived = 0;
    std::size_t running = 0;
    std::size_t peak = 0;
    bool gate_timed_out = false;

    run_parallel(c.count, c.at_once, [&](std::size_t item) {
        {
            std::unique_lock lock(mutex);
            ++arrived;
            peak = std::max(peak, ++running);
            arrivals.notify_all();
            const auto open = [&] { return arrived >= c.together || gate_timed_out; };
            if (!arrivals.wait_for(lock, 60s, open)) {
                gate_timed_out = true;
                arrivals.notify_all();
            }
            --running;
        }
        ++runs[item];
    });

    EXPECT_FALSE(gate_timed_out);
    EXPECT_EQ(peak, c.together);
    EXPECT_EQ(runs, std::vector<int>(c.count, 1));
}

INSTANTIATE_TEST_SUITE_P(Counts, RunParallel,
                         testing::Values(ParallelCase{0, 4, 0}, ParallelCase{1, 64, 1},
                                         ParallelCase{5, 1, 1}, ParallelCase{3, 64, 3},
                                         ParallelCase{100, 8, 8}, ParallelCase{200, 64, 64}));

// The throw on the calling thread reaches the caller only once the other runner is done with
// the caller's function and data.
TEST(Tasks, RunParallelLetsTheOtherRunnersFinishBeforeAThrowLeaves) {
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool thrown = false;
    std::vector<int> runs(2, 0);
    const auto check = [&](std::size_t item) {
        std::unique_lock lock(mutex);
        if (std::this_thread::get_id() == caller) {
            thrown = true;
            changed.notify_all();
            throw std::runtime_error("check failed");
        }
        changed.wait_for(lock, 60s, [&] { return thrown; });
        lock.unlock();
        ++runs[item];
    };

    EXPECT_THROW(run_parallel(2, 2, check), std::runtime_error);
    EXPECT_EQ(runs[0] + runs[1], 1);
}

// A launcher pinned to a few processors (taskset, a container's cpuset) sizes its pools by them,
// not by the machine's count; the threads it starts inherit the pinning.
TEST(Tasks, UsableProcessorsAreThoseTheThreadMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            processors.push_back(cpu);
        }
    }
    ASSERT_FALSE(processors.empty());
    EXPECT_EQ(usable_processor_count(), processors.size());

    for (const std::size_t pinned : {std::size_t{1}, std::size_t{2}}) {
        if (pinned > processors.size()) {
            continue;
        }
        // The pinning is the test thread's own: the rest of the suite keeps every processor.
        std::thread([&] {
            cpu_set_t few;
            CPU_ZERO(&few);
            for (std::size_t i = 0; i < pinned; ++i) {
                CPU_SET(processors[i], &few);
            }
            ASSERT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
            EXPECT_EQ(usable_processor_count(), pinned);
            std::thread([&] { EXPECT_EQ(usable_processor_count(), pinned); }).join();
        }).join();
    }
}

} // namespace
} // namespace qv::inline core
