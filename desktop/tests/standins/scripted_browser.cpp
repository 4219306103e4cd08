#include "standins/scripted_browser.hpp"

#include "core/http.hpp"
#include "core/url.hpp"

namespace qv::standins {

namespace {

using namespace std::chrono_literals;

constexpr int max_loads = 10;
constexpr auto reload_patience = 5s;

bool is_loopback(std::string_view url) {
    const auto parsed = parse_url(url);
    if (!parsed || !parsed->host) {
        return false;
    }
    return *parsed->host == "localhost" || *parsed->host == "127.0.0.1" || *parsed->host == "[::1]";
}

} // namespace

ScriptedBrowserShell::~ScriptedBrowserShell() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(browser_mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

ShellResult<void> ScriptedBrowserShell::open_with_default(std::string_view uri) {
    auto opened = HeadlessShell::open_with_default(uri);
    if (!opened) {
        return opened;
    }
    std::lock_guard lock(browser_mutex_);
    navigations_.emplace_back();
    threads_.emplace_back(
        [this, index = navigations_.size() - 1, url = std::string(uri)] { navigate(index, url); });
    return opened;
}

void ScriptedBrowserShell::on_answer(std::function<void(const Step&)> hook) {
    std::lock_guard lock(browser_mutex_);
    hook_ = std::move(hook);
}

bool ScriptedBrowserShell::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(browser_mutex_);
    return changed_.wait_for(lock, limit, [this] {
        for (const Navigation& navigation : navigations_) {
            if (!navigation.done) {
                return false;
            }
        }
        return true;
    });
}

std::vector<ScriptedBrowserShell::Navigation> ScriptedBrowserShell::navigations() const {
    std::lock_guard lock(browser_mutex_);
    return navigations_;
}

void ScriptedBrowserShell::record(std::size_t index, const Step& step) {
    std::function<void(const Step&)> hook;
    {
        std::lock_guard lock(browser_mutex_);
        navigations_[index].steps.push_back(step);
        hook = hook_;
    }
    if (hook) {
        hook(step);
    }
}

void ScriptedBrowserShell::navigate(std::size_t index, std::string url) {
    HttpClientProfile profile;
    profile.connect_timeout = 5s;
    profile.idle_timeout = 30s;
    profile.follow_redirects = false;
    const auto client = HttpClient::create(profile);
    if (!client) {
        record(index, Step{url, 0, {}, client.error().text});
    }
    std::string body;
    for (int load = 0; client && load < max_loads; ++load) {
        const auto patience_ends = std::chrono::steady_clock::now() + reload_patience;
        auto response = client->send(HttpRequest::get(url));
        while (!response && response.error().kind == HttpErrorKind::connect && is_loopback(url) &&
               std::chrono::steady_clock::now() < patience_ends) {
            std::this_thread::sleep_for(20ms);
            response = client->send(HttpRequest::get(url));
        }
        Step step{url, 0, {}, {}};
        if (!response) {
            step.error = response.error().text;
            record(index, step);
            break;
        }
        step.status = response->status;
        step.location = std::string(response->headers.get("Location").value_or(""));
        record(index, step);
        if (response->status < 300 || response->status >= 400 || step.location.empty()) {
            body = std::move(response->body);
            break;
        }
        const auto base = parse_url(url);
        const auto next = base ? parse_url(step.location, &*base) : base;
        if (!next) {
            break;
        }
        url = next->href();
    }
    std::lock_guard lock(browser_mutex_);
    navigations_[index].final_body = std::move(body);
    navigations_[index].done = true;
    changed_.notify_all();
}

} // namespace qv::standins
