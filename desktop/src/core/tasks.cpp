#include "core/tasks.hpp"

#include "core/fatal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>

namespace qv::inline core {

namespace {

using namespace std::chrono_literals;

constexpr auto idle_worker_lifetime = 30s;

void run_task(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        fatal(std::string("a task ended with an exception: ") + error.what());
    } catch (...) {
        fatal("a task ended with an unknown exception");
    }
}

// Workers are started on demand, so a task that blocks for minutes never delays the next one:
// a task goes to an idle worker, or to a new worker when none is idle. Idle workers end after a
// while. Threads are detached and the runtime is never destroyed: at process exit running tasks
// end with the process and nothing waits for them.
class Runtime {
  public:
    void spawn(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        ++pending_;
        // Each idle worker takes one queued task; start a worker when none is left for this one.
        if (idle_workers_ > queue_.size()) {
            queue_.push_back(std::move(task));
            lock.unlock();
            work_available_.notify_one();
            return;
        }
        lock.unlock();
        try {
            std::jthread([this, first = std::move(task)](std::stop_token stop) mutable {
                work(stop, std::move(first));
            }).detach();
        } catch (...) {
            finish_one(); // no thread: the task never runs
            throw;
        }
    }

    void spawn_every(std::chrono::milliseconds period, std::function<void()> tick,
                     TickClock clock) {
        // A tick counts as a task from when it is due until it ends; the loop waiting does not.
        // The first one is due at once.
        add_pending();
        try {
            std::jthread([this, period, tick = std::move(tick),
                          clock = std::move(clock)](std::stop_token stop) {
                for (;;) {
                    const BootClock::time_point fired = clock.now();
                    run_task(tick);
                    finish_one();
                    if (!clock.wait_until(stop, fired + period)) {
                        return;
                    }
                    add_pending();
                }
            }).detach();
        } catch (...) {
            finish_one();
            throw;
        }
    }

    bool wait_for_idle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return all_done_.wait_for(lock, limit, [this] { return pending_ == 0; });
    }

  private:
    void work(std::stop_token stop, std::function<void()> task) {
        for (;;) {
            run_task(task);
            task = nullptr; // the task's captures are released before the worker waits
            finish_one();

            std::unique_lock lock(mutex_);
            ++idle_workers_;
            const bool has_work = work_available_.wait_for(lock, stop, idle_worker_lifetime,
                                                           [this] { return !queue_.empty(); });
            --idle_workers_;
            if (!has_work) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
    }

    void add_pending() {
        std::lock_guard lock(mutex_);
        ++pending_;
    }

    void finish_one() {
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) {
            all_done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any work_available_;
    std::condition_variable_any all_done_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_workers_ = 0;
    std::size_t pending_ = 0; // queued and running tasks, ticks included, loops not
};

Runtime& runtime() {
    static Runtime* const instance = new Runtime;
    return *instance;
}

} // namespace

void spawn(std::function<void()> task) {
    runtime().spawn(std::move(task));
}

void spawn_every(std::chrono::milliseconds period, std::function<void()> tick, TickClock clock) {
    runtime().spawn_every(period, std::move(tick), std::move(clock));
}

unsigned usable_processor_count() {
    // The mask outgrows a cpu_set_t past 1,024 processors: EINVAL asks for a larger one.
    for (int size = CPU_SETSIZE; size <= 1 << 20; size *= 2) {
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(
            CPU_ALLOC(size), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) {
            break;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        if (::sched_getaffinity(0, bytes, set.get()) == 0) {
            return static_cast<unsigned>(std::max(CPU_COUNT_S(bytes, set.get()), 1));
        }
        if (errno != EINVAL) {
            break;
        }
    }
    return std::max(std::thread::hardware_concurrency(), 1U);
}

void run_parallel(std::size_t count, std::size_t at_once,
                  const std::function<void(std::size_t)>& work) {
    // Shared with the runners, so that a runner's last step (the notify) never touches a frame
    // that has already returned.
    struct Runners {
        std::atomic<std::size_t> next_item{0};
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
    };
    const auto runners = std::make_shared<Runners>();
    const auto run_items = [&work, count, &next_item = runners->next_item] {
        for (std::size_t item = next_item++; item < count; item = next_item++) {
            work(item);
        }
    };
    const auto wait_for_runners = [&runners] {
        std::unique_lock lock(runners->mutex);
        runners->finished.wait(lock, [&runners] { return runners->running == 0; });
    };
    try {
        for (std::size_t started = 1; started < std::min(count, at_once); ++started) {
            {
                std::lock_guard lock(runners->mutex);
                ++runners->running;
            }
            try {
                spawn([runners, run_items] {
                    run_items();
                    std::lock_guard lock(runners->mutex);
                    if (--runners->running == 0) {
                        runners->finished.notify_all();
                    }
                });
            } catch (...) {
                std::lock_guard lock(runners->mutex);
                --runners->running;
                throw;
            }
        }
        run_items();
    } catch (...) {
        wait_for_runners(); // they use `work`, which belongs to the caller
        throw;
    }
    wait_for_runners();
}

bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

bool sleep_until(std::stop_token stop, BootClock::time_point due) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - BootClock::now());
    return sleep_for(std::move(stop), std::max(left, std::chrono::milliseconds::zero()));
}

bool wait_for_idle_tasks(std::chrono::milliseconds limit) {
    return runtime().wait_for_idle(limit);
}

} // namespace qv::inline core
