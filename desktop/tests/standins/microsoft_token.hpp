#pragma once

#include "standins/microsoft_authorize.hpp"
#include "standins/scripted_service.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qv::standins {

// The Microsoft identity platform's token endpoint (service "microsoft-token"): the
// authorization-code grant with its PKCE check (S256) and the refresh grant, with OAuth error
// replies ("invalid_grant"...) for what it refuses. Every request is recorded.
class MicrosoftTokenStandin : public ScriptedService {
  public:
    static constexpr std::string_view path = "/consumers/oauth2/v2.0/token";

    struct Tokens {
        std::string access_token;
        std::string refresh_token; // empty when the reply left it out
    };

    // Registers the endpoint on `server`, before the server starts.
    explicit MicrosoftTokenStandin(StandinServer& server);

    // The endpoint's address, for QUORVEL_TEST_SERVICE_MICROSOFT_TOKEN.
    std::string url() const { return server_.url(path); }

    // Requests whose client_id differs are refused with "invalid_client" (any is taken until set).
    void expect_client_id(std::string client_id);
    // A code handed out for this challenge and redirect URI; it can be redeemed once.
    void issue_code(std::string code, std::string code_challenge, std::string redirect_uri);
    // Makes `authorize` approve each request with a fresh code issued here.
    void approve_from(MicrosoftAuthorizeStandin& authorize);
    // A refresh token that the endpoint takes. Tokens it hands out are taken as well.
    void accept_refresh_token(std::string token);
    // Successful replies leave out refresh_token (a client without the offline_access scope).
    void omit_refresh_token(bool omit);

    // The tokens of the last successful reply.
    std::optional<Tokens> last_issued() const;

    // Canned replies for reply_with: an OAuth error, and an HTML error page.
    static ScriptedReply oauth_error(std::string error, int status = 400);
    static ScriptedReply html_error_page(int status = 502);

  private:
    struct IssuedCode {
        std::string challenge;
        std::string redirect_uri;
    };

    void serve(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex mutex_;
    std::optional<std::string> client_id_;
    std::map<std::string, IssuedCode, std::less<>> codes_;
    std::set<std::string, std::less<>> refresh_tokens_;
    bool omit_refresh_token_ = false;
    std::uint64_t counter_ = 0;
    std::optional<Tokens> last_issued_;
};

} // namespace qv::standins
