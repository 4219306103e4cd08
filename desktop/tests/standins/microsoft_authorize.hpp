#pragma once

#include "core/url.hpp"
#include "standins/standin_server.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::standins {

// The Microsoft identity platform's authorize page (service "microsoft-authorize"). By default the
// user approves at once: the browser is sent to the request's redirect_uri with a code and the
// request's state. Every request's target and query pairs are recorded, in order.
class MicrosoftAuthorizeStandin {
  public:
    static constexpr std::string_view path = "/consumers/oauth2/v2.0/authorize";

    struct Request {
        std::string target; // path and query, as sent
        FormPairs query;    // decoded, in order
    };

    // The query that the redirect carries back for a request, or nullopt to keep the user on the
    // page (a sign-in that is still waiting).
    using Answer = std::function<std::optional<FormPairs>(const FormPairs& query)>;

    // Registers the page on `server`, before the server starts.
    explicit MicrosoftAuthorizeStandin(StandinServer& server);

    // The page's address, for QUORVEL_TEST_SERVICE_MICROSOFT_AUTHORIZE.
    std::string url() const { return server_.url(path); }

    // The code handed out on approval.
    void set_code(std::string code);
    void answer_with(Answer answer);

    std::vector<Request> requests() const;

    // The value of the first pair with that key.
    static std::optional<std::string> value_of(const FormPairs& pairs, std::string_view key);

  private:
    StandinServer& server_;
    mutable std::mutex mutex_;
    std::string code_ = "M.C5.standin-authorization-code";
    Answer answer_;
    std::vector<Request> requests_;
};

} // namespace qv::standins
