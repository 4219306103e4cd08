#include "shell/page_events.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell {
namespace {

PageEvent event(std::string name, std::string payload_json = "{}") {
    return {std::move(name), std::move(payload_json)};
}

// Sends each name in turn and gives the names delivered at once.
std::vector<std::string> delivered(PageEvents& events, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (const auto sent = events.send(event(name))) {
            out.push_back(sent->name);
        }
    }
    return out;
}

PageEvents ready_page() {
    PageEvents events;
    events.page_ready();
    return events;
}

TEST(PageEvents, DeliversToAReadyPageOnlyTheEventsItListensTo) {
    PageEvents events = ready_page();
    EXPECT_TRUE(delivered(events, {"game-log", "game-state"}).empty());

    events.listen("game-log");
    const auto sent = events.send(event("game-log", R"({"source":"launcher","text":"a","at":1})"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, event("game-log", R"({"source":"launcher","text":"a","at":1})"));
    EXPECT_EQ(delivered(events, {"game-state", "game-log"}), std::vector<std::string>{"game-log"});
}

TEST(PageEvents, ListenAndUnlistenAreIdempotent) {
    struct Case {
        const char* what;
        std::vector<std::pair<bool, std::string>> steps; // true: listen, false: unlisten
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"listened twice, ended once", {{true, "a"}, {true, "a"}, {false, "a"}}, {}},
        {"ended twice, listened again",
         {{true, "a"}, {false, "a"}, {false, "a"}, {true, "a"}},
         {"a"}},
        {"ending a name never listened to", {{true, "a"}, {false, "b"}}, {"a"}},
        {"ending one name leaves the others", {{true, "a"}, {true, "b"}, {false, "a"}}, {"b"}},
    };
    for (const Case& c : cases) {
        PageEvents events = ready_page();
        for (const auto& [listen, name] : c.steps) {
            if (listen) {
                events.listen(name);
            } else {
                events.unlisten(name);
            }
        }
        EXPECT_EQ(delivered(events, {"a", "b"}), c.expected) << c.what;
    }
}

TEST(PageEvents, HoldsListenedEventsUntilReadyAndHandsOverThoseStillListenedTo) {
    PageEvents events;
    events.send(event("game-log", "1")); // before any listener: dropped
    events.listen("game-log");
    events.listen("game-state");
    events.listen("game-progress");
    EXPECT_TRUE(delivered(events, {"game-log", "game-state", "game-progress", "other"}).empty());
    events.send(event("game-log", "2"));
    events.unlisten("game-progress");

    EXPECT_EQ(events.page_ready(),
              (std::vector<PageEvent>{event("game-log", "{}"), event("game-state", "{}"),
                                      event("game-log", "2")}));
    EXPECT_TRUE(events.page_ready().empty());
    EXPECT_EQ(delivered(events, {"game-log"}), std::vector<std::string>{"game-log"});
}

TEST(PageEvents, ANewDocumentStartsNotReadyListeningToNothing) {
    PageEvents events = ready_page();
    events.listen("game-log");
    events.document_started();
    EXPECT_TRUE(delivered(events, {"game-log"}).empty());
    EXPECT_TRUE(events.page_ready().empty()) << "nothing held for a name the new page never asked";
    EXPECT_TRUE(delivered(events, {"game-log"}).empty());

    // Held for the old document, which never became ready: not for the new one.
    events.document_started();
    events.listen("game-state");
    events.send(event("game-state"));
    events.document_started();
    events.listen("game-state");
    EXPECT_TRUE(events.page_ready().empty());
    EXPECT_EQ(delivered(events, {"game-state"}), std::vector<std::string>{"game-state"});
}

} // namespace
} // namespace qv::shell
