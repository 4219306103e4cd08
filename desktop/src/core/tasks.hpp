#pragma once

#include "core/boot_clock.hpp"
#include "core/expected.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>

namespace qv::inline core {

// Starts a task at once on the runtime's pool. The pool never starves: a task may block (a
// request, a dialog, a listener waiting for minutes) and the next task still starts at once on
// another worker. Tasks are started and forgotten; at process exit running tasks simply end.
void spawn(std::function<void()> task);

// Waits for `duration`, or less when the stop token is triggered; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration);

// Waits until the boot clock reads `due` (at once when it is past); false when stopped.
bool sleep_until(std::stop_token stop, BootClock::time_point due);

// The clock that a periodic task runs on, and the wait for an instant of it (false: stop ticking).
struct TickClock {
    std::function<BootClock::time_point()> now = [] { return BootClock::now(); };
    std::function<bool(std::stop_token, BootClock::time_point)> wait_until = sleep_until;
};

// Runs `tick` on the runtime at once, then every `period` until the process ends. Each tick is
// due one period after the previous one fired, however long that one ran. A tick that fires late
// (the computer slept, the previous tick ran past its period) moves the later ones with it: missed
// ticks are not made up in a burst.
void spawn_every(std::chrono::milliseconds period, std::function<void()> tick,
                 TickClock clock = {});

// The processors this thread, and the threads it starts, may run on: its affinity mask as taskset,
// a cgroup's cpuset or a container leaves it, not the machine's count. At least 1. What a pool
// of busy threads is sized by.
unsigned usable_processor_count();

// Runs work(0) … work(count - 1), at most `at_once` of them at the same time, and returns once
// all have run. The calling thread runs items too; the other runners are tasks of the runtime, so
// they start at once. Each runner takes the next item not yet taken, so items start in order.
void run_parallel(std::size_t count, std::size_t at_once,
                  const std::function<void(std::size_t)>& work);

// Runs `work` as a task of its own and waits for its result, for blocking work (a listener
// waiting minutes for a browser) that the caller must not do on its own thread. The error text
// when the task ended without a result: the work threw, or no worker could be started.
template <typename Work, typename Value = std::invoke_result_t<Work&>>
qv::Expected<Value, std::string> run_blocking(Work work) {
    auto result = std::make_shared<std::promise<Value>>();
    std::future<Value> finished = result->get_future();
    try {
        spawn([result, work = std::move(work)]() mutable {
            try {
                result->set_value(work());
            } catch (...) {
                result->set_exception(std::current_exception());
            }
        });
        return finished.get();
    } catch (const std::exception& error) {
        return tl::unexpected(std::string(error.what()));
    } catch (...) {
        return tl::unexpected(std::string("unknown exception"));
    }
}

// For tests: waits until no task is running or queued, up to `limit`; false on time-out.
bool wait_for_idle_tasks(std::chrono::milliseconds limit);

} // namespace qv::inline core
