#include "shell/page_bridge.hpp"

#include "build_config.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/main_thread.hpp"
#include "shell/paint_probe.hpp"
#include "shell/ready_probe.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace qv::shell {

namespace {

constexpr const char* handler_name = "quorvel";

json success(json value) {
    return json{{"ok", true}, {"value", std::move(value)}};
}
json failure(json error) {
    return json{{"ok", false}, {"error", std::move(error)}};
}

} // namespace

struct PageReply::Target {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic<bool> answered{false};

    ~Target() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : target_(new Target{webkit_script_message_reply_ref(reply),
                         static_cast<JSCContext*>(g_object_ref(context))},
              // The last holder may be a worker; WebKit objects are released on the main thread.
              [](Target* target) { run_on_main_thread([target] { delete target; }); }) {}

void PageReply::resolve(json value) const {
    answer(success(std::move(value)));
}

void PageReply::reject(json error) const {
    answer(failure(std::move(error)));
}

void PageReply::answer(const json& envelope) const {
    if (target_->answered.exchange(true)) {
        return;
    }
    // The envelope goes as JSON text that the page parses: WebKit's copy of a reply object into
    // the page's process does not keep the order of its keys.
    run_on_main_thread([target = target_, text = dump_compact(envelope)] {
        JSCValue* value = jsc_value_new_string(target->context, text.c_str());
        webkit_script_message_reply_return_value(target->reply, value);
        g_object_unref(value);
    });
}

PageBridge::PageBridge(WebKitWebView* view, std::string version, CommandHandler handler,
                       std::function<void()> on_ready)
    : view_(view), manager_(webkit_web_view_get_user_content_manager(view)),
      version_(std::move(version)), handler_(std::move(handler)), on_ready_(std::move(on_ready)) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, handler_name,
                                                                           nullptr);
    g_signal_connect(manager_, "script-message-with-reply-received::quorvel",
                     G_CALLBACK(on_message), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

PageBridge::~PageBridge() {
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self) {
    auto& bridge = *static_cast<PageBridge*>(self);
    const PageReply answer(reply, jsc_value_get_context(message));
    // Navigation never leaves the packaged page (the view refuses it), so a message received
    // while the view shows another address is not the launcher's page.
    if (!is_page_uri(webkit_web_view_get_uri(bridge.view_))) {
        answer.reject("appel refusé : la page n'est pas celle du launcher");
        return TRUE;
    }
    char* text = jsc_value_to_json(message, 0);
    qv::Expected<json, std::string> parsed = tl::unexpected(std::string("message vide"));
    if (text != nullptr) {
        parsed = parse_json_strict(text);
        g_free(text);
    }
    if (!parsed || !parsed->is_object()) {
        answer.reject("message illisible");
        return TRUE;
    }
    bridge.handle(*parsed, answer);
    return TRUE;
}

void PageBridge::handle(const json& message, const PageReply& reply) {
    const auto kind = message.find("kind");
    const std::string kind_text =
        kind != message.end() && kind->is_string() ? kind->get<std::string>() : "";
    if (kind_text == "invoke") {
        const auto name = message.find("name");
        if (name == message.end() || !name->is_string()) {
            reply.reject("appel sans nom de commande");
            return;
        }
        const auto args = message.find("args");
        handler_(name->get<std::string>(), args == message.end() ? json::object() : *args, reply);
    } else if (kind_text == "listen" || kind_text == "unlisten") {
        const auto event = message.find("event");
        if (event == message.end() || !event->is_string()) {
            reply.reject("abonnement sans nom d'événement");
            return;
        }
        if (kind_text == "listen") {
            events_.listen(event->get<std::string>());
        } else {
            events_.unlisten(event->get<std::string>());
        }
        reply.resolve(true);
    } else if (kind_text == "app_version") {
        reply.resolve(version_);
    } else if (kind_text == "ready") {
        page_ready();
        reply.resolve(true);
    } else if (kind_text == "painted") {
        // The page's first real state is drawn in its final fonts: test builds note when the
        // window shows it.
        if constexpr (build::test_build) {
            note_next_paint(GTK_WIDGET(view_));
        }
        reply.resolve(true);
    } else {
        reply.reject("message inconnu : " + kind_text);
    }
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new document has no event function until it says it is ready again, and listens to
    // nothing until it asks.
    if (event == WEBKIT_LOAD_STARTED) {
        static_cast<PageBridge*>(self)->events_.document_started();
    }
}

void PageBridge::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                           gpointer self) {
    // The document went with its process, its subscriptions with it: events wait for the
    // reloaded page to listen and say it is ready.
    static_cast<PageBridge*>(self)->events_.document_started();
}

void PageBridge::page_ready() {
    note_page_ready();
    if (std::vector<PageEvent> held = events_.page_ready(); !held.empty()) {
        deliver(held, nullptr);
    }
    if (on_ready_) {
        on_ready_();
    }
}

bool PageBridge::send_events(std::vector<PageEvent> batch, std::function<void()> delivered) {
    std::vector<PageEvent> due;
    for (PageEvent& event : batch) {
        if (auto now = events_.send(std::move(event))) {
            due.push_back(std::move(*now));
        }
    }
    if (due.empty()) {
        return false;
    }
    deliver(due, std::move(delivered));
    return true;
}

namespace {

void on_events_run(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::function<void()>> delivered(
        static_cast<std::function<void()>*>(data));
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    // A page that went away meanwhile took the events with it; the next ones still go.
    g_clear_error(&error);
    (*delivered)();
}

} // namespace

// One script for the whole batch. Each payload goes as a string of JSON text that the page
// parses, like the replies: read as an object literal, a "__proto__" key would set a prototype
// instead of making a member.
void PageBridge::deliver(const std::vector<PageEvent>& events, std::function<void()> delivered) {
    std::string script;
    for (const PageEvent& event : events) {
        script.append("window.__quorvel_event(")
            .append(dump_compact(json(event.name)))
            .append(",")
            .append(dump_compact(json(event.payload_json)))
            .append(");");
    }
    auto* callback = delivered ? new std::function<void()>(std::move(delivered)) : nullptr;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr,
                                        callback != nullptr ? on_events_run : nullptr, callback);
}

} // namespace qv::shell
