/*
 * Tests EventOutbox, which queues named events for the page. add tells the caller whether its
 * event opened a new batch, and take hands back everything queued; only an empty take closes the
 * batch. The tests cover order kept across names, a limit per name that drops the oldest events,
 * and adds made from several threads at once.
 */
#include "shell/event_outbox.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace qv::shell {
namespace {

// Builds the PageEvent list that take is compared against, one event per name and payload pair.
std::vector<PageEvent> events_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<PageEvent> events;
    events.reserve(pairs.size());
    for (const auto& [name, payload] : pairs) {
        events.push_back({name, payload});
    }
    return events;
}

TEST(EventOutbox, OnlyTheFirstEventOfABatchStartsTheTakingAndAnEmptyTakeEndsIt) {
    EventOutbox outbox;
    EXPECT_TRUE(outbox.add({"game-log", "1"}));
    // A second add within the same batch does not ask for another round of taking.
    EXPECT_FALSE(outbox.add({"game-state", "2"}));
    EXPECT_EQ(outbox.take().size(), 2U);
    // Taken but not yet run by the page: the batch is still under way.
    EXPECT_FALSE(outbox.add({"game-log", "3"}));
    EXPECT_EQ(outbox.take().size(), 1U);
    // The empty take closes the batch, so the next add reports a new one again.
    EXPECT_TRUE(outbox.take().empty());
    EXPECT_TRUE(outbox.add({"game-log", "4"}));
}

TEST(EventOutbox, EventsOfEveryNameComeOutInTheOrderTheyWentIn) {
    EventOutbox outbox;
    const std::vector<PageEvent> sent =
        events_of({{"game-log", "1"}, {"game-state", "2"}, {"game-log", "3"}, {"auth", "4"}});
    for (const PageEvent& event : sent) {
        outbox.add(event);
    }
    EXPECT_EQ(outbox.take(), sent);
}

TEST(EventOutbox, APageThatFallsBehindLosesOnlyTheOldestEventsOfTheNameBeyondTheLimit) {
    // With a limit of 3 per name, five game-log events keep only "3", "4" and "5". The game-state
    // event "a" is not counted against game-log and keeps its place first.
    EventOutbox outbox(3);
    for (const PageEvent& event : events_of({{"game-state", "a"},
                                             {"game-log", "1"},
                                             {"game-log", "2"},
                                             {"game-log", "3"},
                                             {"game-log", "4"},
                                             {"game-log", "5"}})) {
        outbox.add(event);
    }
    EXPECT_EQ(
        outbox.take(),
        events_of({{"game-state", "a"}, {"game-log", "3"}, {"game-log", "4"}, {"game-log", "5"}}));
}

TEST(EventOutbox, EventsAddedFromManyThreadsAreAllTakenInEachThreadsOrder) {
    EventOutbox outbox;
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    std::vector<std::thread> senders;
    senders.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&outbox, t] {
            for (int i = 0; i < per_thread; ++i) {
                // Names run from thread-0 to thread-3, and each payload is that thread's own
                // counter.
                outbox.add({"thread-" + std::to_string(t), std::to_string(i)});
            }
        });
    }
    std::vector<PageEvent> taken;
    // Keeps taking until all 2,000 events have arrived; while the senders are still running, a
    // take may come back empty.
    for (std::vector<PageEvent> batch = outbox.take(); taken.size() < threads * per_thread;
         batch = outbox.take()) {
        taken.insert(taken.end(), batch.begin(), batch.end());
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    std::vector<int> next(threads, 0);
    for (const PageEvent& event : taken) {
        // The last character of the name is the thread's index, which works only while there are
        // fewer than ten threads.
        const int thread = event.name.back() - '0';
        // Each thread's payloads must come out as 0, 1, 2 and so on in order, while threads may
        // interleave among themselves.
        EXPECT_EQ(event.payload_json, std::to_string(next[thread]++));
    }
}

} // namespace
} // namespace qv::shell
