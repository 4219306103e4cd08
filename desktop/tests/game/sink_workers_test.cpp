/*
 * Tests SinkWorkers, which post tasks to numbered workers, each task carrying a byte count.
 * Posting blocks while the queued bytes are over the cap, wait_idle waits for the queues to drain,
 * and destruction still runs the queued tasks.
 */
#include "game/sink_workers.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

using namespace std::chrono_literals;

TEST(SinkWorkersTest, EachWorkerRunsItsTasksInPostingOrder) {
    std::mutex mutex;
    std::vector<std::vector<int>> seen(3);
    {
        // The cap of 1 << 20 is far above the 300 × 10 = 3000 bytes posted here, so no post
        // blocks.
        SinkWorkers workers(3, 1 << 20);
        for (int i = 0; i < 300; ++i) {
            // i % 3 gives each worker 100 tasks in increasing i, so a sorted list means posting
            // order was kept.
            const std::size_t worker = static_cast<std::size_t>(i) % 3;
            workers.post(worker, 10, [&, worker, i] {
                std::scoped_lock lock(mutex);
                seen[worker].push_back(i);
            });
        }
        workers.wait_idle();
        std::scoped_lock lock(mutex);
        for (std::size_t w = 0; w < 3; ++w) {
            ASSERT_EQ(seen[w].size(), 100u);
            EXPECT_TRUE(std::ranges::is_sorted(seen[w]));
        }
    }
}

TEST(SinkWorkersTest, PostingWaitsWhileTheQueuedBytesPassTheCap) {
    SinkWorkers workers(1, 100);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    // This 150-byte post goes through even though 150 is over the cap of 100, because the queue is
    // empty. The task then keeps its bytes in use until it is released.
    workers.post(0, 150, [&, released] {
        released.wait();
        ++ran;
    });
    auto third = std::async(std::launch::async, [&] { workers.post(0, 1, [&] { ++ran; }); });
    // While the first task is blocked, a 1-byte post must still be waiting 50 ms later.
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    third.get();
    workers.wait_idle();
    EXPECT_EQ(ran.load(), 2);
}

TEST(SinkWorkersTest, QueuedTasksRunBeforeTheWorkersStop) {
    std::atomic<int> ran{0};
    {
        SinkWorkers workers(2, 1 << 20);
        for (int i = 0; i < 50; ++i) {
            // The indexes run past the two workers. All 50 tasks, each sleeping, must still run
            // before the destructor returns.
            workers.post(static_cast<std::size_t>(i), 0, [&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran.load(), 50);
}

} // namespace
} // namespace qv::game
