#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <webkit2/webkit2.h>

namespace qv::shell {

// How often the page may be reloaded after its web process ended: at most `limit` times within
// any `span`, so that a page whose process dies at once does not reload in a loop.
class ReloadBudget {
  public:
    using Clock = std::chrono::steady_clock;

    ReloadBudget(std::size_t limit, Clock::duration span);

    // Whether a reload at `now` stays within the budget; if so, it counts from now on.
    bool take(Clock::time_point now);

  private:
    std::size_t limit_;
    Clock::duration span_;
    std::deque<Clock::time_point> reloads_;
};

// Keeps the page alive: when the view's web process ends (a crash, the memory limit), writes
// the reason to the launcher log and reloads the page, within a ReloadBudget of 3 reloads a
// minute; past that it logs that it gives up and leaves the view as it is. Main thread only.
class PageRecovery {
  public:
    explicit PageRecovery(WebKitWebView* view);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

  private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer self);

    WebKitWebView* view_;
    ReloadBudget budget_;
};

} // namespace qv::shell
