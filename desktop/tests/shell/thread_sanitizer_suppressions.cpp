// GLib and GIO are not built for the thread sanitizer: their locks are futexes it cannot see, so
// GIO's own worker thread (file monitors of the application folders, started when a default
// handler is set) shows up as races inside those libraries. Races in the launcher's own code
// still show.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#endif

#ifdef QV_THREAD_SANITIZER
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n";
}
#endif
