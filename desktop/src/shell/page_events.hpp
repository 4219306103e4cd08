#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// One native event for the page: its name and its payload as JSON text.
struct PageEvent {
    std::string name;
    std::string payload_json;

    bool operator==(const PageEvent&) const = default;
};

// Which native events reach the page, and when. The page receives only the events it listens
// to, and only once it has said it is ready; an event it listens to that is sent before then is
// held, and handed over at ready if the page still listens to it. A new document starts over:
// not ready, listening to nothing, nothing held.
class PageEvents {
  public:
    // Listening to a name twice, or ending a subscription that does not exist, changes nothing.
    void listen(std::string_view name);
    void unlisten(std::string_view name);

    // The event to deliver now; nothing when the page does not listen to it or is not ready yet.
    std::optional<PageEvent> send(PageEvent event);
    // The page is ready: the held events it still listens to, oldest first.
    std::vector<PageEvent> page_ready();
    void document_started();

  private:
    bool wanted(std::string_view name) const;

    bool ready_ = false;
    std::set<std::string, std::less<>> wanted_;
    std::vector<PageEvent> held_;
};

} // namespace qv::shell
