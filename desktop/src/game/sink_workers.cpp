/*
 * Runs posted tasks on a fixed set of threads, each thread draining its own queue in order, all
 * under one shared mutex. post blocks on changed_ while the queued bytes have reached the cap,
 * then appends to the queue chosen by index modulo the thread count. serve releases a task's bytes
 * after it runs and signals changed_, which wakes both post and wait_idle. The destructor raises
 * stopping_, but a thread returns only once its queue is empty.
 */
#include "game/sink_workers.hpp"

#include <algorithm>
#include <utility>

namespace qv::game {

SinkWorkers::SinkWorkers(std::size_t threads, std::size_t byte_cap) : byte_cap_(byte_cap) {
    // At least one worker is made, so the modulo in post never divides by zero.
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        workers_.push_back(std::make_unique<Worker>());
    }
    // All Worker objects exist before any thread starts, and each thread keeps a pointer that
    // stays valid because its Worker lives behind a unique_ptr.
    for (auto& worker : workers_) {
        worker->thread = std::jthread([this, target = worker.get()] { serve(*target); });
    }
}

SinkWorkers::~SinkWorkers() {
    {
        // Set under the lock, so a thread between its predicate check and its wait cannot miss the
        // flag.
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    for (auto& worker : workers_) {
        worker->ready.notify_all();
    }
    for (auto& worker : workers_) {
        worker->thread.join();
    }
}

void SinkWorkers::post(std::size_t worker, std::size_t bytes, std::function<void()> task) {
    std::unique_lock lock(mutex_);
    // One task may pass the cap, so that a task larger than the cap still goes through.
    changed_.wait(lock, [this] { return queued_bytes_ < byte_cap_; });
    queued_bytes_ += bytes;
    // Equal worker indices always reach the same queue, so their tasks keep posting order.
    Worker& target = *workers_[worker % workers_.size()];
    target.tasks.push_back({bytes, std::move(task)});
    target.ready.notify_one();
}

void SinkWorkers::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return idle(); });
}

bool SinkWorkers::idle() const {
    return running_ == 0 &&
           std::ranges::all_of(workers_, [](const auto& worker) { return worker->tasks.empty(); });
}

void SinkWorkers::serve(Worker& worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        worker.ready.wait(lock, [&] { return stopping_ || !worker.tasks.empty(); });
        if (worker.tasks.empty()) {
            return;
        }
        Task task = std::move(worker.tasks.front());
        worker.tasks.pop_front();
        ++running_;
        // The lock is dropped while the task runs so post and other threads can proceed; running_
        // stops wait_idle from returning meanwhile.
        lock.unlock();
        task.run();
        task.run = nullptr; // whatever it holds goes before the bytes are released
        lock.lock();
        --running_;
        queued_bytes_ -= task.bytes;
        changed_.notify_all();
    }
}

} // namespace qv::game
