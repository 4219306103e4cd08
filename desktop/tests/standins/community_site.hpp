#pragma once

#include "standins/standin_server.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace qv::standins {

// The community site's pages that end a sign-in in the browser (service "community-site"):
// "/login-success", and "/login-error" with its query key "reason". Records each visit.
class CommunitySiteStandin {
  public:
    struct Visit {
        std::string path;
        std::string reason; // "reason" of an error page visit, empty otherwise
    };

    // Registers the pages on `server`, before the server starts.
    explicit CommunitySiteStandin(StandinServer& server);

    // The site's address, for QUORVEL_TEST_SERVICE_COMMUNITY_SITE.
    std::string url() const { return server_.base_url(); }

    std::vector<Visit> visits() const;

  private:
    StandinServer& server_;
    mutable std::mutex mutex_;
    std::vector<Visit> visits_;
};

} // namespace qv::standins
