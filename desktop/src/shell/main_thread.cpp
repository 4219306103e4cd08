#include "shell/main_thread.hpp"

#include "core/thread_sanitizer.hpp"

#include <atomic>
#include <glib.h>
#include <thread>

namespace qv::shell {

namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_posted(gpointer data) {
    thread_sanitizer_acquire(data);
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return main_thread_id.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> work) {
    // An idle source rather than g_main_context_invoke: before the loop runs, invoke would run
    // the work on the calling thread.
    auto* posted = new std::function<void()>(std::move(work));
    thread_sanitizer_release(posted); // GLib's own ordering is out of the sanitizer's sight
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, delete_posted);
}

void run_on_main_thread(std::function<void()> work) {
    if (on_main_thread()) {
        work();
    } else {
        post_to_main(std::move(work));
    }
}

} // namespace qv::shell
