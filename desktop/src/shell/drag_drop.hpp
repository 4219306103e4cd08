#pragma once

#include "core/json.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <string_view>

namespace qv::shell {

// Files dragged from outside onto the web view reach the page as events instead of the view:
// "drag-enter" with {"paths": [...]} when they come over it, "drag-leave" (payload null) when
// they leave without being dropped, "drag-drop" with {"paths": [...]} when they are dropped.
// Drags that start in the page itself and drags without a URI list are left to the view. Main
// thread only.
class FileDrops {
  public:
    using Emit = std::function<void(std::string_view name, const json& payload)>;

    FileDrops(GtkWidget* view, Emit emit);
    ~FileDrops();
    FileDrops(const FileDrops&) = delete;
    FileDrops& operator=(const FileDrops&) = delete;

  private:
    static gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                              gpointer self);
    static void on_leave(GtkWidget* view, GdkDragContext* context, guint time, gpointer self);
    static gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer self);
    static void on_data(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                        GtkSelectionData* data, guint info, guint time, gpointer self);
    static gboolean emit_pending_leave(gpointer self);

    bool is_file_drag(GdkDragContext* context) const;

    GtkWidget* view_;
    Emit emit_;
    bool inside_ = false;
    bool enter_sent_ = false;
    bool peeking_ = false; // the paths were asked for on entering
    bool dropping_ = false;
    guint leave_source_ = 0;
};

} // namespace qv::shell
