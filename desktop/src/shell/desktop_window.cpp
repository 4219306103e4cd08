/*
 * Wraps a GtkWindow behind the Window interface; each request runs its GTK call on the main thread
 * through call_on_main_thread, which blocks the caller until it returns. A GLib weak pointer sets
 * window_ to null when the window is finalized, so later requests return an error instead of
 * touching a freed window.
 */
#include "shell/desktop_window.hpp"

#include "shell/main_thread.hpp"

namespace qv::shell {

DesktopWindow::DesktopWindow(GtkWindow* window) : window_(window) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

DesktopWindow::~DesktopWindow() {
    call_on_main_thread([this] {
        if (window_ != nullptr) {
            g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
        }
    });
}

ShellResult<void> DesktopWindow::request(void (*action)(GtkWindow*)) {
    return call_on_main_thread([this, action]() -> ShellResult<void> {
        if (window_ == nullptr) {
            return tl::unexpected(ShellError{"la fenêtre est fermée"});
        }
        action(window_);
        return {};
    });
}

ShellResult<void> DesktopWindow::unminimize() {
    return request(gtk_window_deiconify);
}

ShellResult<void> DesktopWindow::minimize() {
    return request(gtk_window_iconify);
}

ShellResult<void> DesktopWindow::show() {
    // gtk_widget_show takes a GtkWidget*, so a captureless lambda adapts it to the
    // function-pointer type that request takes.
    return request([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
}

ShellResult<void> DesktopWindow::set_focus() {
    return request(gtk_window_present);
}

} // namespace qv::shell
