#pragma once

#include "core/app_config.hpp"
#include "core/event_listeners.hpp"
#include "core/shell.hpp"
#include "shell/desktop_window.hpp"
#include "shell/drag_drop.hpp"
#include "shell/event_outbox.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_recovery.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace qv::shell {

struct DesktopOptions {
    std::string application_id;
    // Lets WebKitWebDriver drive the main window (test builds only).
    bool automation = false;
};

// The application on the desktop: one GtkApplication (single instance), the window "main" with
// its web view showing the packaged page, the page bridge, link delivery, dialogs and the opener.
class DesktopShell final : public Shell {
  public:
    using CommandHandler = PageBridge::CommandHandler;

    // Main thread; the handler serves page commands, the start hook runs once when the main
    // window exists, before any command is served.
    DesktopShell(AppConfig config, DesktopOptions options, CommandHandler handler,
                 std::function<void()> start_hook);
    ~DesktopShell() override;
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Runs the application's loop with the command-line arguments (program name excluded) and
    // gives its exit code. A second instance hands its arguments to the first and returns.
    // Without a display the process stops as a fatal error.
    int run(const std::vector<std::string>& arguments);

    void emit_event(std::string_view name, const json& payload) override;
    void listen(std::string_view name,
                std::function<void(std::string_view payload)> handler) override;
    std::shared_ptr<Window> window(std::string_view label) override;
    ShellResult<void> open_with_default(std::string_view uri) override;
    ShellResult<std::filesystem::path> app_data_dir() override;
    std::string app_version() override;
    ShellResult<void> register_link_scheme(std::string_view scheme) override;
    ShellResult<std::optional<std::vector<std::filesystem::path>>>
    pick_files(const FileDialogRequest& request) override;
    void run_on_main(std::function<void()> work) override;
    std::filesystem::path program_file() override;
    void restart(const std::filesystem::path& program, RestartRecovery recover) override;

  private:
    static void on_activate(GApplication* application, gpointer self);
    static void on_open(GApplication* application, GFile** files, gint count, const gchar* hint,
                        gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);

    void ensure_main_window();
    WebKitWebContext* create_web_context();
    void deliver(std::string_view name, std::string_view payload);
    // Main thread: hands the waiting events to the page, batch after batch, until none wait.
    void send_waiting_events();

    AppConfig config_;
    DesktopOptions options_;
    CommandHandler handler_;
    std::function<void()> start_hook_;
    GtkApplication* application_;

    // Main thread only.
    // Kept for the shell's lifetime: an automation session lives in the context and may still be
    // answering when the view goes away.
    WebKitWebContext* web_context_ = nullptr;
    GtkWindow* main_gtk_window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageBridge> bridge_;
    std::unique_ptr<PageRecovery> recovery_;
    std::unique_ptr<FileDrops> drops_;

    // Resolved at start: a replaced program file no longer is the running one.
    std::filesystem::path program_file_;

    EventOutbox outbox_;
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> restart_program_; // under mutex_
    RestartRecovery restart_recovery_;                     // under mutex_
    std::shared_ptr<DesktopWindow> main_window_;
    EventListeners listeners_;
};

} // namespace qv::shell
