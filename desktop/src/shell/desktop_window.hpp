#pragma once

#include "core/shell.hpp"

#include <gtk/gtk.h>

namespace qv::shell {

// A GTK window as commands see it; requests from any thread are carried out on the main thread,
// and fail once the window is gone.
class DesktopWindow : public Window {
  public:
    // Main thread.
    explicit DesktopWindow(GtkWindow* window);
    ~DesktopWindow() override;

    ShellResult<void> unminimize() override;
    ShellResult<void> minimize() override;
    ShellResult<void> show() override;
    ShellResult<void> set_focus() override;

  private:
    ShellResult<void> request(void (*action)(GtkWindow*));

    GtkWindow* window_; // main thread only; cleared when the window is destroyed
};

} // namespace qv::shell
