#pragma once

#include "standins/standin_server.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::standins {

// One request as a stand-in received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers; // as httplib holds them
    std::string body;

    // The first field of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

// A reply that replaces a stand-in's normal answer.
struct ScriptedReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers{};
};

// What the stand-ins of the sign-in services share: every request recorded, and knobs that a test
// turns to play a failing or stalled service. Thread-safe.
class ScriptedService {
  public:
    std::vector<RecordedRequest> requests() const;
    // The requests received on that path.
    std::vector<RecordedRequest> requests_to(std::string_view path) const;

    // Answers every request to `path` (any path when empty) with `reply` from now on.
    void reply_with(ScriptedReply reply, std::string path = {});
    // Waits that long before answering each request, so a client with a shorter limit gives up.
    void stall_for(std::chrono::milliseconds duration);
    // Back to the normal answers.
    void clear_script();

  protected:
    explicit ScriptedService(StandinServer& server) : server_(server) {}

    // Records the request and plays the script: true when a canned reply answered it (the
    // caller then returns), false when the normal answer is due.
    bool record_and_script(const httplib::Request& request, httplib::Response& response);

    StandinServer& server_;

  private:
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, ScriptedReply, std::less<>> canned_;
    std::chrono::milliseconds stall_{0};
};

} // namespace qv::standins
