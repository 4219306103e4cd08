#include "core/event_listeners.hpp"

#include <vector>

namespace qv::inline core {

void EventListeners::add(std::string_view name, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_.emplace(std::string(name), std::move(handler));
}

void EventListeners::deliver(std::string_view name, std::string_view payload) const {
    std::vector<Handler> called;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = handlers_.equal_range(name);
        for (auto it = first; it != last; ++it) {
            called.push_back(it->second);
        }
    }
    for (const Handler& handler : called) {
        handler(payload);
    }
}

} // namespace qv::inline core
