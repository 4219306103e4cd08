// Linked into every test program. GLib, GObject, GIO, libsecret and GdkPixbuf come from the system,
// not built for the thread sanitizer: the atomics they synchronise with are invisible to it, so
// their own threads (GIO's D-Bus worker behind libsecret, its file monitors) show up as races on
// the memory they allocate, copy and free. `called_from_lib` ignores what these libraries do inside
// (the allocator and string calls they make, and their locks, which one of them takes and another
// releases, so they go together) and nothing else: code of ours that they call, from the main
// loop or from their threads, is still checked. A hand-off of our own made through one of them is
// shown to the sanitizer (core/thread_sanitizer.hpp). cpp-httplib stays checked in full: the
// stand-ins' own calls race with its socket calls as with any code of ours.

#include "core/thread_sanitizer.hpp"

#ifdef QV_THREAD_SANITIZER
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libsecret-1.so\n"
           "called_from_lib:libgdk_pixbuf-2.0.so\n";
}
#endif
