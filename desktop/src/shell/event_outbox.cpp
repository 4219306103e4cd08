/*
 * Queues page events per name, each tagged with a global counter so that take can restore the
 * overall order after draining the map. add reports true only when it moves taking_ from false to
 * true, which tells exactly one caller to start a batch. take drains everything under the lock and
 * sorts outside it.
 */
#include "shell/event_outbox.hpp"

#include <algorithm>
#include <utility>

namespace qv::shell {

bool EventOutbox::add(PageEvent event) {
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(event.name);
    if (found == waiting_.end()) {
        found = waiting_.emplace(std::move(event.name), std::deque<Waiting>{}).first;
    }
    std::deque<Waiting>& queue = found->second;
    queue.push_back({next_order_++, std::move(event.payload_json)});
    if (queue.size() > max_waiting_per_name_) {
        queue.pop_front();
    }
    return !std::exchange(taking_, true);
}

std::vector<PageEvent> EventOutbox::take() {
    std::vector<std::pair<std::uint64_t, PageEvent>> ordered;
    {
        std::lock_guard lock(mutex_);
        for (auto& [name, queue] : waiting_) {
            for (Waiting& event : queue) {
                ordered.emplace_back(event.order, PageEvent{name, std::move(event.payload_json)});
            }
        }
        waiting_.clear();
        // An empty take clears taking_, so the next add returns true and restarts the batches. A
        // non-empty take keeps it set.
        taking_ = !ordered.empty();
    }
    std::ranges::sort(ordered, {}, &std::pair<std::uint64_t, PageEvent>::first);
    std::vector<PageEvent> batch;
    batch.reserve(ordered.size());
    for (auto& entry : ordered) {
        batch.push_back(std::move(entry.second));
    }
    return batch;
}

} // namespace qv::shell
