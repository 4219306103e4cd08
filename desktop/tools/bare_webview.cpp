// The start-up benchmark's yardstick: a bare WebKitGTK window, the launcher's size, that loads a
// one-line page; no application, no bridge, no packaged assets. Timed by the launcher's rule: once
// the page has its fonts and has drawn a frame with them, it posts a message, and the window's
// next drawn frame appends the time to the file named by QUORVEL_TEST_PAINT_FILE (see
// shell/paint_probe.hpp). Closing the window ends it. With --cpu-drawing it draws the page on the
// CPU, as the launcher does where no GPU is available.

#include "shell/paint_probe.hpp"

#include <string_view>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* page = R"(<p>Bonjour</p>
<script>
document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() =>
  window.webkit.messageHandlers.painted.postMessage(true))));
</script>)";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    qv::shell::note_next_paint(GTK_WIDGET(view));
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
    GtkWidget* view = webkit_web_view_new();
    if (argc > 1 && std::string_view(argv[1]) == "--cpu-drawing") {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler(content, "painted");
    g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
    gtk_main();
    return 0;
}
