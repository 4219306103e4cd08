#include "standins/xbox_live.hpp"

#include "core/json.hpp"

namespace qv::standins {

std::string xbox_token_reply(std::string_view token, std::string_view user_hash) {
    json xui = json::object();
    xui["uhs"] = user_hash;
    json claims = json::object();
    claims["xui"] = json::array({xui});
    json body = json::object();
    body["IssueInstant"] = "2024-05-01T10:00:00.0000000Z";
    body["NotAfter"] = "2024-05-15T10:00:00.0000000Z";
    body["Token"] = token;
    body["DisplayClaims"] = std::move(claims);
    return dump_compact(body);
}

XboxUserAuthStandin::XboxUserAuthStandin(StandinServer& server) : ScriptedService(server) {
    server.routes().Post(
        std::string(path), [this](const httplib::Request& request, httplib::Response& response) {
            if (!record_and_script(request, response)) {
                response.set_content(xbox_token_reply(token, user_hash), "application/json");
            }
        });
}

XstsStandin::XstsStandin(StandinServer& server) : ScriptedService(server) {
    server.routes().Post(
        std::string(path), [this](const httplib::Request& request, httplib::Response& response) {
            if (!record_and_script(request, response)) {
                response.set_content(xbox_token_reply(token, user_hash), "application/json");
            }
        });
}

ScriptedReply XstsStandin::refusal(std::uint64_t xerr) {
    json body = json::object();
    body["Identity"] = "0";
    body["XErr"] = xerr;
    body["Message"] = "";
    body["Redirect"] = "https://start.ui.xboxlive.com/CreateAccount";
    return {401, "application/json", dump_compact(body)};
}

} // namespace qv::standins
