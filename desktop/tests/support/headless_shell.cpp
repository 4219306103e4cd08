#include "support/headless_shell.hpp"

#include <algorithm>

namespace qv::inline core {

std::vector<std::string> HeadlessShell::RecordingWindow::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HeadlessShell::RecordingWindow::fail_request(std::string request) {
    std::lock_guard lock(mutex_);
    failing_.push_back(std::move(request));
}

ShellResult<void> HeadlessShell::RecordingWindow::record(const std::string& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (std::ranges::find(failing_, request) != failing_.end()) {
        return tl::unexpected(ShellError{request + " a échoué"});
    }
    return {};
}

HeadlessShell::HeadlessShell(std::optional<std::filesystem::path> data_dir, std::string version)
    : data_dir_(std::move(data_dir)), version_(std::move(version)) {}

void HeadlessShell::emit_event(std::string_view name, const json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
}

void HeadlessShell::listen(std::string_view name,
                           std::function<void(std::string_view payload)> handler) {
    listeners_.add(name, std::move(handler));
}

std::shared_ptr<Window> HeadlessShell::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (label != "main") {
        return nullptr;
    }
    return main_window_;
}

ShellResult<void> HeadlessShell::open_with_default(std::string_view uri) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(uri);
    if (open_failure_) {
        return tl::unexpected(ShellError{*open_failure_});
    }
    return {};
}

ShellResult<std::filesystem::path> HeadlessShell::app_data_dir() {
    std::lock_guard lock(mutex_);
    if (!data_dir_) {
        return tl::unexpected(ShellError{"aucun dossier de données"});
    }
    return *data_dir_;
}

std::string HeadlessShell::app_version() {
    return version_;
}

ShellResult<void> HeadlessShell::register_link_scheme(std::string_view scheme) {
    std::lock_guard lock(mutex_);
    if (auto failure = scheme_failures_.find(scheme); failure != scheme_failures_.end()) {
        return tl::unexpected(ShellError{failure->second});
    }
    schemes_.emplace_back(scheme);
    return {};
}

ShellResult<std::optional<std::vector<std::filesystem::path>>>
HeadlessShell::pick_files(const FileDialogRequest& request) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(request);
    if (dialog_answers_.empty()) {
        return std::optional<std::vector<std::filesystem::path>>{};
    }
    auto answer = std::move(dialog_answers_.front());
    dialog_answers_.pop_front();
    return answer;
}

void HeadlessShell::run_on_main(std::function<void()> work) {
    work();
}

std::filesystem::path HeadlessShell::program_file() {
    std::lock_guard lock(mutex_);
    return program_file_;
}

void HeadlessShell::restart(const std::filesystem::path& program, RestartRecovery recover) {
    std::lock_guard lock(mutex_);
    restarts_.push_back(program);
    last_recovery_ = std::move(recover);
}

void HeadlessShell::fail_restart(const std::string& cause) {
    RestartRecovery recover;
    {
        std::lock_guard lock(mutex_);
        recover = last_recovery_;
    }
    if (recover) {
        recover(cause);
    }
}

std::vector<std::filesystem::path> HeadlessShell::restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

void HeadlessShell::set_program_file(std::filesystem::path program) {
    std::lock_guard lock(mutex_);
    program_file_ = std::move(program);
}

std::vector<HeadlessShell::Event> HeadlessShell::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<HeadlessShell::Event> HeadlessShell::events_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> named;
    std::ranges::copy_if(events_, std::back_inserter(named),
                         [&](const Event& event) { return event.name == name; });
    return named;
}

std::vector<std::string> HeadlessShell::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> HeadlessShell::registered_schemes() const {
    std::lock_guard lock(mutex_);
    return schemes_;
}

std::vector<FileDialogRequest> HeadlessShell::dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

void HeadlessShell::remove_main_window() {
    std::lock_guard lock(mutex_);
    main_window_ = nullptr;
}

void HeadlessShell::fail_open(std::string error_text) {
    std::lock_guard lock(mutex_);
    open_failure_ = std::move(error_text);
}

void HeadlessShell::fail_scheme_registration(std::string scheme, std::string error_text) {
    std::lock_guard lock(mutex_);
    scheme_failures_[std::move(scheme)] = std::move(error_text);
}

void HeadlessShell::script_dialog(
    ShellResult<std::optional<std::vector<std::filesystem::path>>> answer) {
    std::lock_guard lock(mutex_);
    dialog_answers_.push_back(std::move(answer));
}

void HeadlessShell::deliver(std::string_view name, std::string_view payload) {
    listeners_.deliver(name, payload);
}

} // namespace qv::inline core
