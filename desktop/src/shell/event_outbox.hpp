#pragma once

#include "shell/page_events.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv::shell {

// As many of one event as the page keeps of its most frequent one, the log lines: when the page
// falls this far behind, the older ones would only be pushed out of its log on arrival.
inline constexpr std::size_t max_waiting_events_per_name = 4000;

// The events on their way from any thread to the page, which takes them in batches: one batch
// at a time, the next once the page has run the last. A page that falls behind costs no more
// memory than `max_waiting_per_name` events of each name; beyond that the oldest of that name
// are dropped.
class EventOutbox {
  public:
    explicit EventOutbox(std::size_t max_waiting_per_name = max_waiting_events_per_name)
        : max_waiting_per_name_(max_waiting_per_name) {}

    // Adds an event; true when no batch is under way, so the caller must start taking them.
    bool add(PageEvent event);

    // The waiting events, oldest first. Empty when none wait, which ends the batches: the next
    // event added starts them again.
    std::vector<PageEvent> take();

  private:
    struct Waiting {
        std::uint64_t order;
        std::string payload_json;
    };

    std::mutex mutex_;
    std::size_t max_waiting_per_name_;
    std::map<std::string, std::deque<Waiting>, std::less<>> waiting_;
    std::uint64_t next_order_ = 0;
    bool taking_ = false;
};

} // namespace qv::shell
