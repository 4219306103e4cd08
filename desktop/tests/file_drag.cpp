// Drags files onto the middle of an X window the way a file manager does, for the end-to-end
// tests: a small window offers the files as a URI list, and the XTest extension presses the
// pointer on it, carries it over the target window and lets go once the target accepts.
//
//   quorvel-file-drag <target window id> <file>...
//
// Exits 0 once the files were dropped, 1 when the target refused them, 2 on a usage or X error,
// 3 when nothing happened within 30 seconds.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace {

constexpr int source_size = 48;
constexpr int motion_steps = 24;
constexpr guint step_ms = 15;
constexpr guint give_up_ms = 30000;

struct Drag {
    Display* display = nullptr; // our own connection for the XTest events
    int target_x = 0;
    int target_y = 0;
    std::vector<std::string> uris;
    GdkDragContext* context = nullptr;
    int step = 0;
    bool released = false;
    int exit_code = 3;
};

void fake_motion(Drag& drag, int x, int y) {
    XTestFakeMotionEvent(drag.display, -1, x, y, CurrentTime);
    XFlush(drag.display);
}

void fake_button(Drag& drag, bool pressed) {
    XTestFakeButtonEvent(drag.display, 1, pressed ? True : False, CurrentTime);
    XFlush(drag.display);
}

void end(Drag& drag, int code) {
    drag.exit_code = code;
    gtk_main_quit();
}

// Carries the pointer from the source to the target in small steps, each one a motion the
// target sees, then keeps nudging it there until the target accepts the files and the button can
// go.
gboolean carry(gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    if (drag.context == nullptr) {
        return G_SOURCE_REMOVE; // the drag is over
    }
    if (drag.step > motion_steps && gdk_drag_context_get_selected_action(drag.context) != 0) {
        drag.released = true;
        fake_button(drag, false);
        return G_SOURCE_REMOVE;
    }
    const int from = source_size / 2;
    const int step = std::min(drag.step++, motion_steps);
    const int x = from + (drag.target_x - from) * step / motion_steps;
    const int y = from + (drag.target_y - from) * step / motion_steps;
    fake_motion(drag, x + (drag.step % 2), y);
    return G_SOURCE_CONTINUE;
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    drag.context = context;
    g_timeout_add(step_ms, carry, data);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                 gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    std::vector<gchar*> uris;
    uris.reserve(drag.uris.size() + 1);
    for (std::string& uri : drag.uris) {
        uris.push_back(uri.data());
    }
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(selection, uris.data());
}

// Also comes after a failure, which has already ended the run.
void on_drag_end(GtkWidget*, GdkDragContext*, gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    drag.context = nullptr;
    if (drag.exit_code == 3) {
        end(drag, 0);
    }
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    drag.context = nullptr;
    end(drag, 1);
    return TRUE;
}

// Once the source window is on the screen: the press on it, then a first move that starts the
// drag.
gboolean press(gpointer data) {
    auto& drag = *static_cast<Drag*>(data);
    fake_motion(drag, source_size / 2, source_size / 2);
    fake_button(drag, true);
    fake_motion(drag, source_size / 2 + 20, source_size / 2 + 20);
    return G_SOURCE_REMOVE;
}

void on_mapped(GtkWidget*, GdkEvent*, gpointer data) {
    g_idle_add(press, data);
}

bool find_target(Drag& drag, const char* id_text) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(id_text, &end, 0);
    XWindowAttributes attributes;
    if (end == id_text || *end != '\0' ||
        XGetWindowAttributes(drag.display, id, &attributes) == 0) {
        return false;
    }
    Window child = 0;
    return XTranslateCoordinates(drag.display, id, DefaultRootWindow(drag.display),
                                 attributes.width / 2, attributes.height / 2, &drag.target_x,
                                 &drag.target_y, &child) != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target window id> <file>...\n", argv[0]);
        return 2;
    }
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    Drag drag;
    drag.display = XOpenDisplay(nullptr);
    if (drag.display == nullptr || !find_target(drag, argv[1])) {
        std::fprintf(stderr, "%s: no X window %s\n", argv[0], argv[1]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (uri == nullptr) {
            std::fprintf(stderr, "%s: %s is no absolute path\n", argv[0], argv[i]);
            return 2;
        }
        drag.uris.emplace_back(uri);
        g_free(uri);
    }

    // A pop-up is placed where it asks, above every managed window.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), source_size, source_size);
    GtkWidget* source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), source);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-begin", G_CALLBACK(on_begin), &drag);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), &drag);
    g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), &drag);
    g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), &drag);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), &drag);
    g_timeout_add(
        give_up_ms,
        +[](gpointer data) -> gboolean {
            end(*static_cast<Drag*>(data), 3);
            return G_SOURCE_REMOVE;
        },
        &drag);
    gtk_widget_show_all(window);
    gtk_main();
    if (!drag.released) {
        fake_button(drag, false);
    }
    XCloseDisplay(drag.display);
    return drag.exit_code;
}
