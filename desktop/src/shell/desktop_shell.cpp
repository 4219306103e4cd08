#include "shell/desktop_shell.hpp"

#include "build_config.hpp"
#include "core/app_paths.hpp"
#include "core/fatal.hpp"
#include "core/version_triple.hpp"
#include "shell/app_icons.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/file_dialog.hpp"
#include "shell/gpu_drawing.hpp"
#include "shell/link_scheme.hpp"
#include "shell/main_thread.hpp"
#include "shell/opener.hpp"
#include "shell/program_restart.hpp"
#include "shell/test_server_trust.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv::shell {

namespace {

std::string text_of(std::string_view view) {
    return std::string(view);
}

// The view shows the packaged page and nothing else: other addresses, in any frame, are
// refused, and nothing opens a new window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// The theme's background, shown from the window's first frame until the page paints over it.
constexpr const char* theme_background = "#131322";

void paint_theme_background(GtkWindow* window, WebKitWebView* view) {
    GdkRGBA color;
    gdk_rgba_parse(&color, theme_background);
    webkit_web_view_set_background_color(view, &color);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = std::string("window { background-color: ") + theme_background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// Why no display could be opened, as far as the environment tells.
std::string display_failure() {
    std::string named;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            named += (named.empty() ? "" : ", ") + std::string(variable) + "=" + value;
        }
    }
    if (named.empty()) {
        return "aucun affichage : ni WAYLAND_DISPLAY ni DISPLAY n'est défini";
    }
    return "impossible d'ouvrir l'affichage (" + named + ")";
}

void on_view_close(WebKitWebView*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

bool has_scheme(const char* uri, const std::vector<std::string_view>& schemes) {
    char* scheme = g_uri_parse_scheme(uri);
    bool found = false;
    for (const std::string_view wanted : schemes) {
        found = found ||
                (scheme != nullptr && g_ascii_strcasecmp(scheme, text_of(wanted).c_str()) == 0);
    }
    g_free(scheme);
    return found;
}

} // namespace

DesktopShell::DesktopShell(AppConfig config, DesktopOptions options, CommandHandler handler,
                           std::function<void()> start_hook)
    : config_(std::move(config)), options_(std::move(options)), handler_(std::move(handler)),
      start_hook_(std::move(start_hook)),
      application_(
          gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN)) {
    mark_main_thread();
    std::error_code error;
    program_file_ = std::filesystem::read_symlink("/proc/self/exe", error);
    g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(application_, "open", G_CALLBACK(on_open), this);
}

DesktopShell::~DesktopShell() {
    if (web_context_ != nullptr) {
        g_object_unref(web_context_);
    }
    g_object_unref(application_);
}

int DesktopShell::run(const std::vector<std::string>& arguments) {
    // Without a display GTK would end the process itself with nothing but its own warning.
    if (!gtk_init_check(nullptr, nullptr)) {
        fatal("erreur lors du lancement de l'application " + text_of(config_.product_name) + ": " +
              display_failure());
    }
    std::vector<std::string> strings{text_of(config_.product_name)};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& argument : strings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(application_),
                                         static_cast<int>(strings.size()), argv.data());
    std::optional<std::filesystem::path> restart_program;
    RestartRecovery recover;
    {
        std::lock_guard lock(mutex_);
        restart_program = restart_program_;
        recover = restart_recovery_;
    }
    if (!restart_program) {
        return status;
    }
    std::string failure = exec_in_place(G_APPLICATION(application_), *restart_program);
    if (recover) {
        recover(failure);
        failure = exec_in_place(G_APPLICATION(application_), *restart_program);
    }
    std::fprintf(stderr, "[mise à jour] relance impossible : %s\n", failure.c_str());
    return EXIT_FAILURE;
}

void DesktopShell::on_activate(GApplication*, gpointer self) {
    auto& shell = *static_cast<DesktopShell*>(self);
    shell.ensure_main_window();
    gtk_window_present(shell.main_gtk_window_);
}

void DesktopShell::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
    auto& shell = *static_cast<DesktopShell*>(self);
    shell.ensure_main_window();
    json links = json::array();
    for (gint i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(files[i]);
        if (has_scheme(uri, shell.config_.deep_link_schemes)) {
            links.push_back(uri);
        }
        g_free(uri);
    }
    if (!links.empty()) {
        shell.deliver(deep_link_event, dump_compact(links));
    }
}

WebKitWebContext* DesktopShell::create_web_context() {
    // The page's storage lives in the application's data folder and survives restarts.
    WebKitWebsiteDataManager* data = nullptr;
    if (auto folder = resolve_app_data_dir()) {
        const std::string base = (*folder / "webview" / "data").string();
        const std::string cache = (*folder / "webview" / "cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr);
    } else {
        std::fprintf(stderr, "[shell] stockage de la page non persistant : %s\n",
                     folder.error().c_str());
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_asset_scheme(context);
    trust_test_server_certificate(context);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context;
}

void DesktopShell::ensure_main_window() {
    if (main_gtk_window_ != nullptr) {
        return;
    }
    web_context_ = create_web_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                     content, "is-controlled-by-automation", options_.automation, nullptr));
    g_object_unref(content);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    if (!gpu_render_node_available("/dev/dri")) {
        // OpenGL drawn on the CPU: WebKit's own CPU drawing gives the first frame sooner and takes
        // less memory than compositing the page's layers through it.
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (options_.automation) {
        // End-to-end tests read the page's console (errors included) from the program's output.
        webkit_settings_set_enable_write_console_messages_to_stdout(
            webkit_web_view_get_settings(view_), TRUE);
    }

    bridge_ = std::make_unique<PageBridge>(view_, text_of(config_.version), handler_,
                                           [this] { deliver(page_ready_event, "null"); });
    // After the bridge, which forgets the dead document before the page is reloaded.
    recovery_ = std::make_unique<PageRecovery>(view_);
    drops_ = std::make_unique<FileDrops>(
        GTK_WIDGET(view_),
        [this](std::string_view name, const json& payload) { emit_event(name, payload); });
    // Starting the web process is the longest wait of the start-up: it runs while the window is
    // built and the start hook runs. The page's requests and messages reach this thread's loop,
    // so none is handled before this function has returned.
    webkit_web_view_load_uri(view_, text_of(page_start_uri).c_str());

    // Every window of the program, dialogs included, shows the application's icon.
    GList* icons = app_icon_pixbufs();
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);

    const WindowConfig& settings = config_.main_window;
    main_gtk_window_ = GTK_WINDOW(gtk_application_window_new(application_));
    gtk_window_set_title(main_gtk_window_, text_of(settings.title).c_str());
    gtk_window_set_default_size(main_gtk_window_, settings.width, settings.height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_width, settings.min_height);
    if (settings.centered) {
        gtk_window_set_position(main_gtk_window_, GTK_WIN_POS_CENTER);
    }
    paint_theme_background(main_gtk_window_, view_);
    gtk_container_add(GTK_CONTAINER(main_gtk_window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), main_gtk_window_);
    {
        std::lock_guard lock(mutex_);
        main_window_ = std::make_shared<DesktopWindow>(main_gtk_window_);
    }
    gtk_widget_show_all(GTK_WIDGET(main_gtk_window_));

    if (start_hook_) {
        start_hook_();
    }
}

void DesktopShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                         gpointer self) {
    auto& shell = *static_cast<DesktopShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, text_of(shell.config_.product_name).c_str());
    if (const auto version = parse_version_triple(shell.config_.version)) {
        webkit_application_info_set_version(info, version->major, version->minor, version->patch);
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

WebKitWebView* DesktopShell::on_automation_view(WebKitAutomationSession*, gpointer self) {
    // The driver takes the launcher's own window rather than a new one.
    auto& shell = *static_cast<DesktopShell*>(self);
    shell.ensure_main_window();
    return shell.view_;
}

void DesktopShell::emit_event(std::string_view name, const json& payload) {
    if (outbox_.add({text_of(name), dump_compact(payload)})) {
        run_on_main_thread([this] { send_waiting_events(); });
    }
}

void DesktopShell::send_waiting_events() {
    for (std::vector<PageEvent> batch = outbox_.take(); !batch.empty(); batch = outbox_.take()) {
        // Before the window exists no page listens to anything.
        if (bridge_ && bridge_->send_events(std::move(batch), [this] { send_waiting_events(); })) {
            return;
        }
    }
}

void DesktopShell::listen(std::string_view name,
                          std::function<void(std::string_view payload)> handler) {
    listeners_.add(name, std::move(handler));
}

void DesktopShell::deliver(std::string_view name, std::string_view payload) {
    listeners_.deliver(name, payload);
}

std::shared_ptr<Window> DesktopShell::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (label != config_.main_window.label) {
        return nullptr;
    }
    return main_window_;
}

ShellResult<void> DesktopShell::open_with_default(std::string_view uri) {
    return open_with_default_handler(uri);
}

ShellResult<std::filesystem::path> DesktopShell::app_data_dir() {
    auto folder = resolve_app_data_dir();
    if (!folder) {
        return tl::unexpected(ShellError{folder.error()});
    }
    return *folder;
}

std::string DesktopShell::app_version() {
    return text_of(config_.version);
}

ShellResult<void> DesktopShell::register_link_scheme(std::string_view scheme) {
    return register_scheme_handler(scheme, options_.application_id, config_.product_name);
}

ShellResult<std::optional<std::vector<std::filesystem::path>>>
DesktopShell::pick_files(const FileDialogRequest& request) {
    if constexpr (build::test_build) {
        if (const char* answers = std::getenv("QUORVEL_TEST_DIALOG_ANSWERS")) {
            return take_scripted_answer(answers);
        }
    }
    return run_file_dialog([this] { return main_gtk_window_; }, request);
}

void DesktopShell::run_on_main(std::function<void()> work) {
    run_on_main_thread(std::move(work));
}

std::filesystem::path DesktopShell::program_file() {
    return program_file_;
}

void DesktopShell::restart(const std::filesystem::path& program, RestartRecovery recover) {
    {
        std::lock_guard lock(mutex_);
        restart_program_ = program;
        restart_recovery_ = std::move(recover);
    }
    run_on_main_thread([this] { g_application_quit(G_APPLICATION(application_)); });
}

} // namespace qv::shell
