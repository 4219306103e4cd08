#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::game {

// A few threads that take the disk work of the downloads (hashing and writing the bytes) off the
// transfer loop. Each thread runs the tasks posted to it in posting order. Posting waits while the
// queued tasks hold more bytes than the cap, so a network faster than the disk cannot fill the
// memory.
class SinkWorkers {
  public:
    SinkWorkers(std::size_t threads, std::size_t byte_cap);
    // Runs what is queued, then stops the threads.
    ~SinkWorkers();
    SinkWorkers(const SinkWorkers&) = delete;
    SinkWorkers& operator=(const SinkWorkers&) = delete;

    std::size_t size() const { return workers_.size(); }

    // `bytes` counts towards the cap until the task has run.
    void post(std::size_t worker, std::size_t bytes, std::function<void()> task);

    // Returns once every queue is empty and no task runs.
    void wait_idle();

  private:
    struct Task {
        std::size_t bytes = 0;
        std::function<void()> run;
    };
    struct Worker {
        std::condition_variable ready;
        std::deque<Task> tasks;
        std::jthread thread;
    };

    void serve(Worker& worker);
    bool idle() const;

    const std::size_t byte_cap_;
    std::mutex mutex_;
    std::condition_variable changed_; // bytes released or a task done
    std::size_t queued_bytes_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace qv::game
