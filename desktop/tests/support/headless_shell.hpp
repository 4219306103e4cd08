#pragma once

#include "core/event_listeners.hpp"
#include "core/shell.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace qv::inline core {

// A shell without a display, for tests: it records every request and answers from what the
// test set up. Thread-safe.
class HeadlessShell : public Shell {
  public:
    struct Event {
        std::string name;
        json payload;
    };

    class RecordingWindow : public Window {
      public:
        ShellResult<void> unminimize() override { return record("unminimize"); }
        ShellResult<void> minimize() override { return record("minimize"); }
        ShellResult<void> show() override { return record("show"); }
        ShellResult<void> set_focus() override { return record("set_focus"); }

        std::vector<std::string> requests() const;
        // Makes one request fail with the given text (the others still succeed).
        void fail_request(std::string request);

      private:
        ShellResult<void> record(const std::string& request);
        mutable std::mutex mutex_;
        std::vector<std::string> requests_;
        std::vector<std::string> failing_;
    };

    explicit HeadlessShell(std::optional<std::filesystem::path> data_dir = std::nullopt,
                           std::string version = "1.12.3");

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
    // Records the program and its recovery; the process goes on.
    void restart(const std::filesystem::path& program, RestartRecovery recover) override;

    // What the test sees and sets.
    std::vector<Event> events() const;
    std::vector<Event> events_named(std::string_view name) const;
    std::vector<std::string> opened() const;
    std::vector<std::string> registered_schemes() const;
    std::vector<FileDialogRequest> dialogs() const;
    std::shared_ptr<RecordingWindow> main() const { return main_window_; }

    std::vector<std::filesystem::path> restarts() const;
    // What the desktop shell does when the last restart's program cannot be started: runs its
    // recovery with `cause`.
    void fail_restart(const std::string& cause);

    void set_program_file(std::filesystem::path program);
    void remove_main_window();
    void fail_open(std::string error_text);
    void fail_scheme_registration(std::string scheme, std::string error_text);
    // Queues the answer of the next file dialog; without one, a dialog is cancelled.
    void script_dialog(ShellResult<std::optional<std::vector<std::filesystem::path>>> answer);
    // Delivers an application event to its listeners, as the system would.
    void deliver(std::string_view name, std::string_view payload);

  private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> data_dir_;
    std::string version_;
    std::vector<Event> events_;
    EventListeners listeners_;
    std::shared_ptr<RecordingWindow> main_window_ = std::make_shared<RecordingWindow>();
    std::vector<std::string> opened_;
    std::optional<std::string> open_failure_;
    std::vector<std::string> schemes_;
    std::map<std::string, std::string, std::less<>> scheme_failures_;
    std::vector<FileDialogRequest> dialogs_;
    std::deque<ShellResult<std::optional<std::vector<std::filesystem::path>>>> dialog_answers_;
    std::filesystem::path program_file_;
    std::vector<std::filesystem::path> restarts_;
    RestartRecovery last_recovery_;
};

} // namespace qv::inline core
