/*
 * Intercepts external file drags on the web view and turns them into page events, with four GTK
 * signal handlers that share the inside_, peeking_, dropping_ and enter_sent_ flags. The first
 * motion of a visit asks for the URI list at once, and on_data answers with drag-enter. A leave is
 * deferred to an idle callback because GTK signals one just before a drop. A drop asks for the
 * data again, and on_data then finishes the drag and emits drag-drop, or drag-leave when no path
 * came.
 */
#include "shell/drag_drop.hpp"

namespace qv::shell {

namespace {

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

// Each URI that g_filename_from_uri cannot turn into a local path is skipped, so a drag of only
// such URIs gives an empty array.
json dropped_paths(GtkSelectionData* data) {
    json paths = json::array();
    gchar** uris = gtk_selection_data_get_uris(data);
    // uris is null when the selection holds no URI list; the loop then runs zero times and
    // g_strfreev accepts null.
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.push_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

} // namespace

FileDrops::FileDrops(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
}

FileDrops::~FileDrops() {
    // Disconnecting first keeps the handlers from reaching a destroyed object; the pending idle
    // source also holds this, so it is removed too.
    g_signal_handlers_disconnect_by_data(view_, this);
    if (leave_source_ != 0) {
        g_source_remove(leave_source_);
    }
}

bool FileDrops::is_file_drag(GdkDragContext* context) const {
    // A drag that starts in the view itself is left to the view's own handling.
    if (gtk_drag_get_source_widget(context) == view_) {
        return false;
    }
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) {
            return true;
        }
    }
    return false;
}

gboolean FileDrops::on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                              gpointer self) {
    auto& drops = *static_cast<FileDrops*>(self);
    if (!drops.is_file_drag(context)) {
        return FALSE;
    }
    if (drops.leave_source_ != 0) {
        // Left and came back within one turn of the loop: still the same visit.
        g_source_remove(drops.leave_source_);
        drops.leave_source_ = 0;
    }
    // First motion of a visit: reset the flags and ask for the data now, so that the page hears
    // drag-enter with the paths before any drop.
    if (!drops.inside_) {
        drops.inside_ = true;
        drops.enter_sent_ = false;
        drops.dropping_ = false;
        drops.peeking_ = true;
        gtk_drag_get_data(view, context, uri_list_atom(), time);
    }
    // Offering a copy and returning TRUE marks the motion as handled here.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void FileDrops::on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer self) {
    auto& drops = *static_cast<FileDrops*>(self);
    if (!drops.inside_ || !drops.is_file_drag(context)) {
        return;
    }
    // Stopping emission keeps the view from treating the leave as its own.
    g_signal_stop_emission_by_name(view, "drag-leave");
    // GTK also signals a leave just before a drop; the drop, if one comes, cancels this.
    if (drops.leave_source_ == 0) {
        // At most one deferred leave is pending; a second leave before the idle callback runs adds
        // nothing.
        drops.leave_source_ = g_idle_add(emit_pending_leave, self);
    }
}

gboolean FileDrops::emit_pending_leave(gpointer self) {
    auto& drops = *static_cast<FileDrops*>(self);
    // The source ends once this returns G_SOURCE_REMOVE, so its id is cleared to keep later code
    // from removing it again.
    drops.leave_source_ = 0;
    // A drop already under way keeps the visit open. The page hears a leave only if it heard an
    // enter.
    if (drops.inside_ && !drops.dropping_) {
        drops.inside_ = false;
        if (drops.enter_sent_) {
            drops.emit_("drag-leave", nullptr);
        }
    }
    return G_SOURCE_REMOVE;
}

gboolean FileDrops::on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                            gpointer self) {
    auto& drops = *static_cast<FileDrops*>(self);
    if (!drops.inside_ || !drops.is_file_drag(context)) {
        return FALSE;
    }
    // dropping_ turns any pending leave into a no-op and sends the next data answer down the drop
    // branch of on_data.
    drops.dropping_ = true;
    gtk_drag_get_data(view, context, uri_list_atom(), time);
    return TRUE;
}

void FileDrops::on_data(GtkWidget* view, GdkDragContext* context, gint, gint,
                        GtkSelectionData* data, guint, guint time, gpointer self) {
    auto& drops = *static_cast<FileDrops*>(self);
    // Data that the view requested for itself passes through untouched.
    if (!drops.dropping_ && !drops.peeking_) {
        return;
    }
    g_signal_stop_emission_by_name(view, "drag-data-received");
    json paths = dropped_paths(data);
    if (!drops.dropping_) {
        // The answer to the request made on entering; the drag goes on.
        drops.peeking_ = false;
        // If the drag left before the answer came, inside_ is false and no enter is sent, so the
        // page never gets an unmatched leave.
        if (drops.inside_) {
            drops.enter_sent_ = true;
            drops.emit_("drag-enter", json{{"paths", std::move(paths)}});
        }
        return;
    }
    drops.dropping_ = false;
    drops.peeking_ = false;
    drops.inside_ = false;
    // The drop counts as a success only with at least one path; the source is never asked to
    // delete the data.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (!paths.empty()) {
        drops.emit_("drag-drop", json{{"paths", std::move(paths)}});
    } else if (drops.enter_sent_) {
        drops.emit_("drag-leave", nullptr);
    }
}

} // namespace qv::shell
