#pragma once

#include <gtk/gtk.h>

namespace qv::shell {

// For the start-up benchmark: once the widget's window has drawn its next frame, appends the time
// (Unix nanoseconds) as one line to the file named by QUORVEL_TEST_PAINT_FILE. Does nothing when
// the variable is not set. Callers keep it to test builds.
void note_next_paint(GtkWidget* widget);

} // namespace qv::shell
