#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace qv::shell {

// The thread that runs the GTK main loop. Every GTK and WebKit call happens there; other threads
// hand their work over with these helpers.

// Records the calling thread as the main thread; called once, before the loop runs.
void mark_main_thread();
bool on_main_thread();

// Queues the work on the default main context; it runs on the main thread once the loop turns,
// even when the loop has not started yet.
void post_to_main(std::function<void()> work);

// Runs the work at once on the main thread, else queues it there.
void run_on_main_thread(std::function<void()> work);

// Runs the work on the main thread and waits for its result.
template <class F> auto call_on_main_thread(F work) -> decltype(work()) {
    if (on_main_thread()) {
        return work();
    }
    using Value = decltype(work());
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> result = promise->get_future();
    post_to_main([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Value>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    return result.get();
}

} // namespace qv::shell
