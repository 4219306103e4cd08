#pragma once

#include "core/json.hpp"
#include "shell/page_events.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace qv::shell {

// The answer to one page call. Resolving or rejecting may happen on any thread; the answer goes
// back to the page on the main thread, once, as the JSON text of {"ok": true, "value"} or
// {"ok": false, "error"}.
class PageReply {
  public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context);

    void resolve(json value) const;
    void reject(json error) const;

  private:
    struct Target;
    void answer(const json& envelope) const;

    std::shared_ptr<Target> target_;
};

// The road between the page and the native side, on the script message handler "quorvel":
// the page posts {kind: "invoke", name, args}, {kind: "listen" | "unlisten", event},
// {kind: "app_version"} and {kind: "ready"}, and receives the events it listens to through
// window.__quorvel_event(name, payload_json) once it has said it is ready. Main thread only.
class PageBridge {
  public:
    using CommandHandler = std::function<void(std::string name, json args, PageReply reply)>;

    // `on_ready` runs each time the page says it is ready.
    PageBridge(WebKitWebView* view, std::string version, CommandHandler handler,
               std::function<void()> on_ready);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Sends the events (each payload as JSON text) that the page listens to, in one script when
    // the page is ready; those it is not ready for wait until it says it is. `delivered` runs
    // once the page has run the script; false, and `delivered` never runs, when nothing went.
    bool send_events(std::vector<PageEvent> batch, std::function<void()> delivered);

  private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self);

    void handle(const json& message, const PageReply& reply);
    void page_ready();
    void deliver(const std::vector<PageEvent>& events, std::function<void()> delivered);

    WebKitWebView* view_;
    WebKitUserContentManager* manager_;
    std::string version_;
    CommandHandler handler_;
    std::function<void()> on_ready_;
    PageEvents events_;
};

} // namespace qv::shell
