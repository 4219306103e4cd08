#include "shell/paint_probe.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qv::shell {

namespace {

void append_time(const std::string& path) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ofstream(path, std::ios::app)
        << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
}

void on_after_paint(GdkFrameClock* clock, gpointer data) {
    append_time(*static_cast<std::string*>(data));
    // Disconnecting frees data.
    g_signal_handlers_disconnect_by_data(clock, data);
}

} // namespace

void note_next_paint(GtkWidget* widget) {
    const char* path = std::getenv("QUORVEL_TEST_PAINT_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr) {
        append_time(path);
        return;
    }
    g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(on_after_paint), new std::string(path),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
    // The page has already drawn; the frame clock may be idle until something asks for a frame.
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

} // namespace qv::shell
