#include "shell/page_events.hpp"

#include <utility>

namespace qv::shell {

void PageEvents::listen(std::string_view name) {
    wanted_.emplace(name);
}

void PageEvents::unlisten(std::string_view name) {
    if (const auto found = wanted_.find(name); found != wanted_.end()) {
        wanted_.erase(found);
    }
}

bool PageEvents::wanted(std::string_view name) const {
    return wanted_.contains(name);
}

std::optional<PageEvent> PageEvents::send(PageEvent event) {
    if (!wanted(event.name)) {
        return std::nullopt;
    }
    if (!ready_) {
        held_.push_back(std::move(event));
        return std::nullopt;
    }
    return event;
}

std::vector<PageEvent> PageEvents::page_ready() {
    ready_ = true;
    std::vector<PageEvent> due;
    for (PageEvent& event : held_) {
        if (wanted(event.name)) {
            due.push_back(std::move(event));
        }
    }
    held_.clear();
    return due;
}

void PageEvents::document_started() {
    ready_ = false;
    wanted_.clear();
    held_.clear();
}

} // namespace qv::shell
