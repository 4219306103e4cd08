// Linked into every test program. GLib, GObject, GIO, libsecret and GdkPixbuf come from the system,
// stripped and not built for the thread sanitizer. `called_from_lib` ignores only the calls each
// of them makes itself (allocator, string, descriptor and lock calls); code of ours that they
// call, from the main loop or from their threads, is still checked, and a hand-off of our own made
// through one of them is shown to the sanitizer (core/thread_sanitizer.hpp). Each entry names a
// whole library because nothing finer reaches what it must: the functions involved are GLib's
// internal ones, which have no symbol in a stripped library and no frame pointer to unwind
// through, so their reports name only the module and a `race:<function>` entry cannot match them.
// Ignoring only some of the five turns their shared locks into double locks, unlocks of unlocked
// mutexes and lock-order inversions: they go together.
// cpp-httplib stays checked in full: the stand-ins' own calls race with its socket calls as with
// any code of ours.

#include "core/thread_sanitizer.hpp"

#ifdef QV_THREAD_SANITIZER
extern "C" const char* __tsan_default_suppressions() {
    // GLib's own threads (GDBus's worker, the GTask pool, GLib's worker context) free, copy and
    // send the memory our threads' calls allocated, and a main context's wake-up eventfd is made on
    // one thread and written to or closed on another, each after a hand-off through futex locks
    // and atomics the sanitizer cannot see. The frees run in g_closure_unref, g_hash_table_unref,
    // g_main_context_unref and unnamed internal functions of all three libraries, the sends in
    // g_socket_send_message_with_timeout.
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           // GLib's lock functions end in a tail call to pthread, so a lock GLib takes on their
           // behalf is charged to GLib and its release to them: unlocks of unlocked mutexes, and
           // libsecret's secure memory, kept under such a lock, looks unordered.
           "called_from_lib:libsecret-1.so\n"
           "called_from_lib:libgdk_pixbuf-2.0.so\n";
}
#endif
