#include "auth/accounts_store.hpp"
#include "auth/current_session.hpp"
#include "auth/session_renewal.hpp"
#include "core/launcher_log.hpp"
#include "core/session.hpp"
#include "core/shared_states.hpp"
#include "core/tasks.hpp"
#include "support/auth_samples.hpp"
#include "support/headless_shell.hpp"
#include "support/keyring_session.hpp"
#include "support/log_texts.hpp"
#include "support/sign_in_services.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using standins::MicrosoftTokenStandin;
using standins::MinecraftServicesStandin;
using standins::ScriptedReply;

using testing_support::account_a;
using testing_support::account_b;
using testing_support::refresh_a;
using testing_support::refresh_b;

const std::string old_token = "old-minecraft-access-token";

class SessionRenewal : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_launcher_log_for_tests();
        auto config = std::make_shared<AuthConfig>();
        config->client_id = "client-test";
        config->api_base_url = "https://api.test";
        states.manage(std::move(config));
        states.manage(std::make_shared<SessionState>());
    }

    SessionState& session() { return QV_STATE(states, SessionState); }

    void remember(const PlayerIdentity& account, const std::string& token) {
        ASSERT_TRUE(persist_session(app, account, token));
        services.token.accept_refresh_token(token);
    }

    // Sets the session now and gives the instant it was set.
    BootClock::time_point sign_in_in_memory() {
        EXPECT_TRUE(set_current_session(session(), old_token, session_generation(session())));
        std::lock_guard lock(session().mutex);
        return session().session->obtained_at;
    }

    // One tick with the clock at `now`; gives what it wrote to standard error.
    std::string tick_at(BootClock::time_point now) {
        RenewalSchedule schedule;
        schedule.clock.now = [now] { return now; };
        testing::internal::CaptureStderr();
        renew_session_if_due(app, states, schedule);
        return testing::internal::GetCapturedStderr();
    }

    testing_support::SignInServices services;
    testing_support::TempFolder data;
    HeadlessShell app{data.path()};
    StateRegistry states;
};

TEST_F(SessionRenewal, OnlyASessionOlderThanTwelveHoursIsRenewed) {
    remember(account_a, refresh_a);
    const BootClock::time_point set_at = sign_in_in_memory();

    EXPECT_EQ(tick_at(set_at + 1h), "");
    EXPECT_EQ(tick_at(set_at + renewal_session_age), "");
    EXPECT_TRUE(services.token.requests().empty());
    EXPECT_EQ(clone_session_token(session()), old_token);

    EXPECT_EQ(tick_at(set_at + renewal_session_age + 1ms), "");
    EXPECT_EQ(services.token.requests_to(MicrosoftTokenStandin::path).size(), 1U);
    EXPECT_EQ(clone_session_token(session()), std::string(MinecraftServicesStandin::access_token));
    {
        std::lock_guard lock(session().mutex);
        EXPECT_GT(session().session->obtained_at, set_at);
    }
    // The chain ran without progress events, with its launcher-log lines, and stored the new
    // refresh token.
    EXPECT_TRUE(app.events_named("auth-progress").empty());
    const auto texts = testing_support::launcher_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[connexion] Xbox Live…"), texts.end());
    const auto active = load_active_account(app);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->uuid, account_a.uuid);
    EXPECT_EQ(active->refresh_token, services.token.last_issued()->refresh_token);
}

TEST_F(SessionRenewal, WithoutASessionNothingHappens) {
    remember(account_a, refresh_a);
    EXPECT_EQ(tick_at(BootClock::now() + 100h), "");
    EXPECT_TRUE(services.token.requests().empty());
    EXPECT_FALSE(clone_session_token(session()));
}

TEST_F(SessionRenewal, AnOldSessionWithoutStoredAccountIsReportedAtEachTick) {
    const BootClock::time_point set_at = sign_in_in_memory();
    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_EQ(tick_at(set_at + 13h),
                  "[session] renouvellement : plus de session enregistrée\n");
    }
    EXPECT_EQ(clone_session_token(session()), old_token);
}

TEST_F(SessionRenewal, AFailedRenewalIsReportedAndChangesNothing) {
    remember(account_a, refresh_a);
    const BootClock::time_point set_at = sign_in_in_memory();
    services.token.reply_with(MicrosoftTokenStandin::oauth_error("invalid_grant"));
    const std::string refused = tick_at(set_at + 13h);
    EXPECT_TRUE(refused.starts_with("[auth] échec du renouvellement de session: ")) << refused;
    EXPECT_TRUE(refused.ends_with("\n[session] renouvellement impossible : Impossible de "
                                  "renouveler votre session. Reconnectez-vous.\n"))
        << refused;

    services.token.clear_script();
    services.xbox.reply_with(ScriptedReply{503, "text/plain", "indisponible"});
    EXPECT_TRUE(tick_at(set_at + 13h)
                    .ends_with("[session] renouvellement impossible : Impossible "
                               "de contacter Xbox Live. Réessayez plus tard.\n"));

    EXPECT_EQ(clone_session_token(session()), old_token);
    const auto active = load_active_account(app);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->refresh_token, refresh_a);
}

// A sign-out, a removal or a switch made while a renewal is running is not undone when it ends.
TEST_F(SessionRenewal, ASignOutDuringARenewalStands) {
    remember(account_b, refresh_b);
    remember(account_a, refresh_a);
    const BootClock::time_point set_at = sign_in_in_memory();
    services.minecraft.stall_for(500ms);

    auto renewal = std::async(std::launch::async, [&] { return tick_at(set_at + 13h); });
    for (int i = 0; i < 2000 && services.minecraft.requests().empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(services.minecraft.requests().empty());
    advance_session_generation(session(), [&] { forget_active_account(app); });
    clear_current_session(session());

    EXPECT_EQ(renewal.get(), "");
    const auto index = read_account_index(app);
    EXPECT_EQ(index.accounts, std::vector<PlayerIdentity>{account_b});
    EXPECT_EQ(index.active, account_b.uuid);
    EXPECT_FALSE(clone_session_token(session()));
}

// The tasks run until the process ends, so what they use lives as long. Each tick ends with the
// wait for the next one, so counting the waits counts the ticks; without a session a tick does
// nothing but read the clock.
struct TickCounter {
    HeadlessShell app;
    StateRegistry states;
    std::atomic<int> ticks{0};

    TickCounter() { states.manage(std::make_shared<SessionState>()); }

    RenewalSchedule schedule(std::chrono::milliseconds period) {
        RenewalSchedule schedule;
        schedule.period = period;
        schedule.clock.wait_until = [this](std::stop_token stop, BootClock::time_point due) {
            ++ticks;
            return sleep_until(std::move(stop), due);
        };
        return schedule;
    }

    bool wait_for_ticks(int count) const {
        for (int i = 0; i < 1000 && ticks < count; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return ticks >= count;
    }
};

TEST(SessionRenewalTask, TheFirstTickComesAtOnce) {
    static auto* const counter = new TickCounter;
    session_renewal_task(counter->app, counter->states, counter->schedule(std::chrono::hours(1)));
    EXPECT_TRUE(counter->wait_for_ticks(1));
}

TEST(SessionRenewalTask, LaterTicksComeEveryPeriod) {
    static auto* const counter = new TickCounter;
    session_renewal_task(counter->app, counter->states, counter->schedule(20ms));
    EXPECT_TRUE(counter->wait_for_ticks(4));
}

// On a clock that every reading finds a minute later, as if each step of a tick took that long,
// and that jumps to whatever instant is waited for. The third wait ends the task.
TEST(SessionRenewalTask, EachTickIsDueTenMinutesAfterThePreviousOneFired) {
    struct MinuteSteps {
        HeadlessShell app;
        StateRegistry states;
        std::mutex mutex;
        BootClock::time_point now{};
        std::vector<std::chrono::minutes> waited_for; // since the clock's start
        std::promise<void> done;
    };
    static auto* const steps = new MinuteSteps;
    steps->states.manage(std::make_shared<SessionState>());
    RenewalSchedule schedule;
    schedule.clock.now = [] {
        std::lock_guard lock(steps->mutex);
        return std::exchange(steps->now, steps->now + 1min);
    };
    schedule.clock.wait_until = [](std::stop_token, BootClock::time_point due) {
        std::lock_guard lock(steps->mutex);
        steps->waited_for.push_back(
            std::chrono::duration_cast<std::chrono::minutes>(due.time_since_epoch()));
        steps->now = std::max(steps->now, due);
        if (steps->waited_for.size() < 3) {
            return true;
        }
        steps->done.set_value();
        return false;
    };
    std::future<void> done = steps->done.get_future();
    session_renewal_task(steps->app, steps->states, schedule);
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);

    // Each tick fires, then reads the session's age a minute later: due 10 minutes after it
    // fired, not after it ended.
    std::lock_guard lock(steps->mutex);
    EXPECT_EQ(steps->waited_for, (std::vector<std::chrono::minutes>{10min, 20min, 30min}));
}

} // namespace
} // namespace qv::auth
