/*
 * Tests the shared session state. A token and its obtained-at instant are set together under a
 * generation number, and clearing leaves that generation unchanged. Advancing the generation makes
 * every call still carrying the older number fail both to set the session and to write the account
 * store. One test runs an advance on another thread and holds it inside its store callback, to
 * show that a store write started meanwhile waits for the advance and then refuses. The last test
 * checks that BootClock is steady and keeps pace with real time.
 */
#include "auth/current_session.hpp"
#include "core/boot_clock.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace qv::auth {
namespace {

using namespace std::chrono_literals;

TEST(CurrentSession, SetReplacesTokenAndInstantTogetherAndClearEmptiesIt) {
    SessionState state;
    // Every set in this test passes this one number, and only advance_session_generation changes
    // it.
    const std::uint64_t generation = session_generation(state);

    const auto before = BootClock::now();
    EXPECT_TRUE(set_current_session(state, "jeton-un", generation));
    const auto first_instant = state.session->obtained_at;
    EXPECT_LE(before, first_instant);
    EXPECT_LE(first_instant, BootClock::now());

    // The pause gives the second set a strictly later instant, which the EXPECT_GT below needs;
    // without it both sets could read the same clock value.
    std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(set_current_session(state, "jeton-deux", generation));
    EXPECT_EQ(clone_session_token(state), "jeton-deux");
    EXPECT_GT(state.session->obtained_at, first_instant);

    clear_current_session(state);
    EXPECT_FALSE(state.session);
    // Clearing drops the token and instant but keeps the generation, so a caller holding that
    // generation is not treated as overtaken.
    EXPECT_EQ(session_generation(state), generation);
    // A later set under the same generation works again.
    EXPECT_TRUE(set_current_session(state, "jeton-trois", generation));
    EXPECT_EQ(clone_session_token(state), "jeton-trois");
}

TEST(CurrentSession, AnOlderGenerationNeitherSetsTheSessionNorWritesTheStore) {
    SessionState state;
    const std::uint64_t started = session_generation(state);
    ASSERT_TRUE(set_current_session(state, "avant", started));

    bool changed = false;
    // The callback runs while the store lock is held, and the call returns the new generation,
    // here started + 1.
    const std::uint64_t advanced =
        advance_session_generation(state, [&](const AccountStoreLock&) { changed = true; });
    EXPECT_TRUE(changed);
    EXPECT_EQ(advanced, started + 1);
    EXPECT_EQ(session_generation(state), advanced);

    // A set carrying the stale generation returns false and keeps the earlier token; a store write
    // with it returns false without running its callback.
    EXPECT_FALSE(set_current_session(state, "en retard", started));
    EXPECT_EQ(clone_session_token(state), "avant");
    bool written = false;
    EXPECT_FALSE(write_store_in_generation(state, started,
                                           [&](const AccountStoreLock&) { written = true; }));
    EXPECT_FALSE(written);

    EXPECT_TRUE(write_store_in_generation(state, advanced,
                                          [&](const AccountStoreLock&) { written = true; }));
    EXPECT_TRUE(written);
    EXPECT_TRUE(set_current_session(state, "à jour", advanced));
    EXPECT_EQ(clone_session_token(state), "à jour");
    // Callers report an overtaken generation as this error: kind cancelled, with the same message
    // a user's cancel gets.
    EXPECT_EQ(session_changed_error(),
              (CommandError{CommandErrorKind::cancelled, "Connexion annulée."}));
}

// A chain that checked its generation just before a sign-out must not write the store after the
// sign-out's own change: the check and the write are one step.
TEST(CurrentSession, AStoreWriteWaitsForAnAdvanceInProgressAndThenSeesIt) {
    SessionState state;
    const std::uint64_t started = session_generation(state);
    // inside tells the main thread that the advance holds the lock; release lets the advance
    // finish once the write has been seen to wait.
    std::promise<void> inside;
    std::promise<void> release;
    std::thread sign_out([&] {
        advance_session_generation(state, [&](const AccountStoreLock&) {
            inside.set_value();
            release.get_future().wait();
        });
    });
    inside.get_future().wait();

    bool written = false;
    auto write = std::async(std::launch::async, [&] {
        return write_store_in_generation(state, started,
                                         [&](const AccountStoreLock&) { written = true; });
    });
    // No answer after 100 ms shows that the write waits on the lock the advance holds, instead of
    // checking the old generation first and returning.
    EXPECT_EQ(write.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    // Once the advance finishes, the write sees the new generation and refuses, so its callback
    // never runs.
    EXPECT_FALSE(write.get());
    EXPECT_FALSE(written);
    sign_out.join();
}

TEST(BootClock, IsMonotonicAndCountsInRealTime) {
    // Checked at compile time: a steady clock never goes backwards.
    static_assert(BootClock::is_steady);
    const auto first = BootClock::now();
    std::this_thread::sleep_for(20ms);
    const auto second = BootClock::now();
    // At least the 20 ms slept must have passed; the 10 s upper bound rejects a clock that runs
    // far ahead of real time.
    EXPECT_GE(second - first, 20ms);
    EXPECT_LT(second - first, 10s);
}

} // namespace
} // namespace qv::auth
