#pragma once

#include "core/command_error.hpp"
#include "core/expected.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {

using json = nlohmann::ordered_json;

// The application event that carries delivered links: a JSON array of URLs.
inline constexpr std::string_view deep_link_event = "deep-link://new-url";

// The application event sent each time the page says it is ready (payload null).
inline constexpr std::string_view page_ready_event = "page-ready";

// Run with the cause when the program a restart names cannot be started; it may put another
// program in its place before that path is tried once more.
using RestartRecovery = std::function<void(const std::string& cause)>;

// A failure of the shell or of the system behind it, with a display text for the logs.
struct ShellError {
    std::string text;
};

template <class T> using ShellResult = Expected<T, ShellError>;

// A window of the application, as commands see it. Requests may be made from any thread; the
// desktop shell carries them out on the main thread.
class Window {
  public:
    virtual ~Window() = default;
    virtual ShellResult<void> unminimize() = 0;
    virtual ShellResult<void> minimize() = 0;
    virtual ShellResult<void> show() = 0;
    virtual ShellResult<void> set_focus() = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
};

// The application as the rest of the program sees it: events to the page, windows, the opener,
// the data folder, dialogs and the version. The desktop shell implements it with GTK; tests use
// the headless implementation, which records what it is asked.
class Shell {
  public:
    virtual ~Shell() = default;

    // Sends an event to every window of the application. Safe from any thread.
    virtual void emit_event(std::string_view name, const json& payload) = 0;

    // Registers a listener of an application event, such as "deep-link://new-url". The payload is
    // the event's JSON text.
    virtual void listen(std::string_view name,
                        std::function<void(std::string_view payload)> handler) = 0;

    // The window with this label, or null when there is none.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;

    // Opens an address or a folder with the system's default handler (never through a shell
    // command line).
    virtual ShellResult<void> open_with_default(std::string_view uri) = 0;

    // $XDG_DATA_HOME/com.quorvel.portal for the desktop shell.
    virtual ShellResult<std::filesystem::path> app_data_dir() = 0;

    virtual std::string app_version() = 0;

    // Makes the launcher the system's handler of a link scheme.
    virtual ShellResult<void> register_link_scheme(std::string_view scheme) = 0;

    // Shows a file-open dialog and waits for it; call it from a worker, never the main thread.
    // Gives the chosen files, or nullopt when the user cancelled.
    virtual ShellResult<std::optional<std::vector<std::filesystem::path>>>
    pick_files(const FileDialogRequest& request) = 0;

    // Runs the function on the main thread (at once when called from it in the headless shell).
    virtual void run_on_main(std::function<void()> work) = 0;

    // The launcher's own program file as it was when the process started (the target of
    // /proc/self/exe for the desktop shell); empty when unknown.
    virtual std::filesystem::path program_file() = 0;

    // Ends this process and starts `program` in its place with the same command-line arguments,
    // once the application has given up its single-instance name, so that the new process does
    // not hand its start over to this one. When `program` cannot be started, `recover` runs and
    // the program is tried once more. The end may come after the call returns. Any thread.
    virtual void restart(const std::filesystem::path& program, RestartRecovery recover) = 0;
};

// The window that the configuration declares.
std::shared_ptr<Window> main_window(Shell& app);

// The open dialog for Fabric mod jars (several files, one filter "Mods Fabric (.jar)") run on the
// blocking pool and awaited: the chosen files, or nothing when cancelled. A dialog that cannot be
// shown fails with "Impossible d'ouvrir le sélecteur de fichiers.", its cause logged.
Result<std::optional<std::vector<std::filesystem::path>>> ask_for_mod_jars(Shell& app);

} // namespace qv::inline core
