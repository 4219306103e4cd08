#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qv::inline core {

// The native listeners of the events a shell delivers (links, drops). Any thread may add or
// deliver; handlers run outside the lock, so a handler may itself listen or deliver.
class EventListeners {
  public:
    using Handler = std::function<void(std::string_view payload)>;

    void add(std::string_view name, Handler handler);
    void deliver(std::string_view name, std::string_view payload) const;

  private:
    mutable std::mutex mutex_;
    std::multimap<std::string, Handler, std::less<>> handlers_;
};

} // namespace qv::inline core
