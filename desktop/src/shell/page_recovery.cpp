#include "shell/page_recovery.hpp"

#include "core/launcher_log.hpp"

#include <string>
#include <string_view>

namespace qv::shell {

namespace {

constexpr std::size_t reloads_per_span = 3;
constexpr auto reload_span = std::chrono::minutes(1);

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "plantage";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "limite de mémoire dépassée";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "arrêt demandé";
    }
    return "cause inconnue";
}

} // namespace

ReloadBudget::ReloadBudget(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

bool ReloadBudget::take(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() >= span_) {
        reloads_.pop_front();
    }
    if (reloads_.size() >= limit_) {
        return false;
    }
    reloads_.push_back(now);
    return true;
}

PageRecovery::PageRecovery(WebKitWebView* view)
    : view_(view), budget_(reloads_per_span, reload_span) {
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

PageRecovery::~PageRecovery() {
    g_signal_handlers_disconnect_by_data(view_, this);
}

void PageRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                 gpointer self) {
    auto& recovery = *static_cast<PageRecovery*>(self);
    const std::string cause =
        "Le processus de la page s'est arrêté (" + std::string(reason_text(reason)) + ")";
    if (recovery.budget_.take(ReloadBudget::Clock::now())) {
        append_launcher_log(cause + " : la page est rechargée.");
        webkit_web_view_reload(view);
    } else {
        append_launcher_log(cause + " trop souvent (" + std::to_string(reloads_per_span) +
                            " fois en une minute) : la page n'est plus rechargée.");
    }
}

} // namespace qv::shell
