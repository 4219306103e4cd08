#include "standins/community_site.hpp"

namespace qv::standins {

CommunitySiteStandin::CommunitySiteStandin(StandinServer& server) : server_(server) {
    server.routes().Get(
        "/login-success", [this](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                visits_.push_back({"/login-success", {}});
            }
            response.set_content("<!doctype html><title>Quorvel</title><p>Connexion réussie. Vous "
                                 "pouvez revenir au launcher.</p>",
                                 "text/html; charset=utf-8");
        });
    server.routes().Get("/login-error", [this](const httplib::Request& request,
                                               httplib::Response& response) {
        const std::string reason = request.get_param_value("reason");
        {
            std::lock_guard lock(mutex_);
            visits_.push_back({"/login-error", reason});
        }
        response.set_content("<!doctype html><title>Quorvel</title><p>La connexion a échoué.</p>",
                             "text/html; charset=utf-8");
    });
}

std::vector<CommunitySiteStandin::Visit> CommunitySiteStandin::visits() const {
    std::lock_guard lock(mutex_);
    return visits_;
}

} // namespace qv::standins
