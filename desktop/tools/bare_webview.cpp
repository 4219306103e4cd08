// The start-up benchmark's yardstick: a bare WebKitGTK window, the launcher's size, that loads a
// one-line page; no application, no bridge, no packaged assets. When the load has finished it
// appends the time (Unix nanoseconds) as one line to the file named by QUORVEL_TEST_READY_FILE,
// as the launcher does when its page is ready. Closing the window ends it.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    const char* path = std::getenv("QUORVEL_TEST_READY_FILE");
    if (event != WEBKIT_LOAD_FINISHED || path == nullptr || *path == '\0') {
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ofstream(path, std::ios::app)
        << std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() << '\n';
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Bonjour</p>", nullptr);
    gtk_main();
    return 0;
}
