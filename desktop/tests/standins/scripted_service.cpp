#include "standins/scripted_service.hpp"

#include <strings.h>

namespace qv::standins {

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (field.size() == name.size() &&
            ::strncasecmp(field.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<RecordedRequest> ScriptedService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> ScriptedService::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (RecordedRequest& request : requests()) {
        if (request.path == path) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

void ScriptedService::reply_with(ScriptedReply reply, std::string path) {
    std::lock_guard lock(mutex_);
    canned_.insert_or_assign(std::move(path), std::move(reply));
}

void ScriptedService::stall_for(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    stall_ = duration;
}

void ScriptedService::clear_script() {
    std::lock_guard lock(mutex_);
    canned_.clear();
    stall_ = std::chrono::milliseconds(0);
}

bool ScriptedService::record_and_script(const httplib::Request& request,
                                        httplib::Response& response) {
    std::optional<ScriptedReply> canned;
    std::chrono::milliseconds stall{0};
    {
        std::lock_guard lock(mutex_);
        RecordedRequest recorded{request.method, request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            recorded.headers.emplace_back(name, value);
        }
        requests_.push_back(std::move(recorded));
        if (auto found = canned_.find(request.path); found != canned_.end()) {
            canned = found->second;
        } else if (auto any = canned_.find(""); any != canned_.end()) {
            canned = any->second;
        }
        stall = stall_;
    }
    if (stall.count() > 0 && !server_.pause(stall)) {
        return true; // the server is stopping
    }
    if (!canned) {
        return false;
    }
    response.status = canned->status;
    for (const auto& [name, value] : canned->headers) {
        response.set_header(name, value);
    }
    response.set_content(canned->body, canned->content_type);
    return true;
}

} // namespace qv::standins
