#include "core/tasks.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <thread>

namespace qv {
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

} // namespace
} // namespace qv
