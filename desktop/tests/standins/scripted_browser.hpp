#pragma once

#include "support/headless_shell.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::standins {

// The system browser in tests: a headless shell whose default handler loads the opened address as
// a browser would, on a thread of its own, following each redirect up to the final page. A
// loopback address that does not listen yet is tried again for a few seconds, as a user would
// reload it. The test CA is trusted through QUORVEL_TEST_CA_FILE, like the launcher's clients.
class ScriptedBrowserShell : public HeadlessShell {
  public:
    // One page load of a navigation.
    struct Step {
        std::string url;
        int status = 0;       // 0 when no answer came
        std::string location; // of a redirect
        std::string error;    // why no answer came
    };

    struct Navigation {
        std::vector<Step> steps;
        std::string final_body;
        bool done = false;
    };

    using HeadlessShell::HeadlessShell;
    ScriptedBrowserShell(const ScriptedBrowserShell&) = delete;
    ScriptedBrowserShell& operator=(const ScriptedBrowserShell&) = delete;
    ~ScriptedBrowserShell() override;

    // Records the address like the headless shell; unless that fails, starts loading it.
    ShellResult<void> open_with_default(std::string_view uri) override;

    // Called on the browser's thread as each answer arrives, before the next load starts.
    void on_answer(std::function<void(const Step&)> hook);

    // Waits until every navigation started so far has ended; false on time-out.
    bool wait_until_idle(std::chrono::milliseconds limit);

    std::vector<Navigation> navigations() const;

  private:
    void navigate(std::size_t index, std::string url);
    void record(std::size_t index, const Step& step);

    mutable std::mutex browser_mutex_;
    std::condition_variable changed_;
    std::vector<Navigation> navigations_;
    std::function<void(const Step&)> hook_;
    std::vector<std::thread> threads_;
};

} // namespace qv::standins
