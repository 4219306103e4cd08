#pragma once

// The thread sanitizer is told to ignore what some system libraries do inside (GLib among them),
// their locks included, so an object handed from one thread to another through such a library
// looks unordered to it. The giver calls thread_sanitizer_release before handing the object over,
// the taker thread_sanitizer_acquire once it holds it. Without the sanitizer they do nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#endif

#ifdef QV_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace qv::inline core {

inline void thread_sanitizer_release([[maybe_unused]] void* object) {
#ifdef QV_THREAD_SANITIZER
    __tsan_release(object);
#endif
}

inline void thread_sanitizer_acquire([[maybe_unused]] void* object) {
#ifdef QV_THREAD_SANITIZER
    __tsan_acquire(object);
#endif
}

} // namespace qv::inline core
