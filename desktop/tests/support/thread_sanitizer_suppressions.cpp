// Linked into every test program. The system's GLib, GIO, libsecret and cpp-httplib are not
// built for the thread sanitizer: their own synchronisation is partly invisible to it, so their
// worker threads (GIO's file monitors, libsecret's D-Bus calls, the stand-in server's thread pool)
// show up as races inside those libraries. Races in the launcher's own code still show.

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
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libsecret-1.so\n"
           "race:libcpp-httplib.so\n";
}
#endif
