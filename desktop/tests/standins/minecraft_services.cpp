#include "standins/minecraft_services.hpp"

#include "core/json.hpp"

namespace qv::standins {

namespace {

void not_authorized(httplib::Response& response, std::string_view path) {
    json body = json::object();
    body["path"] = path;
    body["errorType"] = "UNAUTHORIZED";
    body["error"] = "UNAUTHORIZED";
    response.status = 401;
    response.set_content(dump_compact(body), "application/json");
}

} // namespace

MinecraftServicesStandin::MinecraftServicesStandin(StandinServer& server)
    : ScriptedService(server) {
    server.routes().Post(std::string(login_path), [this](const httplib::Request& request,
                                                         httplib::Response& response) {
        if (record_and_script(request, response)) {
            return;
        }
        const auto sent = parse_json_strict(request.body);
        if (!sent || !sent->is_object() || !sent->contains("identityToken")) {
            response.status = 400;
            response.set_content(
                R"({"path":"/authentication/login_with_xbox","error":"BadRequest"})",
                "application/json");
            return;
        }
        json body = json::object();
        body["username"] = "9f1a4c2e-standin";
        body["roles"] = json::array();
        body["access_token"] = access_token;
        body["token_type"] = "Bearer";
        body["expires_in"] = 86400;
        response.set_content(dump_compact(body), "application/json");
    });
    server.routes().Get(std::string(profile_path), [this](const httplib::Request& request,
                                                          httplib::Response& response) {
        if (record_and_script(request, response)) {
            return;
        }
        if (request.get_header_value("Authorization") != "Bearer " + std::string(access_token)) {
            not_authorized(response, profile_path);
            return;
        }
        json body = json::object();
        {
            std::lock_guard lock(mutex_);
            body["id"] = id_;
            body["name"] = name_;
        }
        body["skins"] = json::array();
        body["capes"] = json::array();
        response.set_content(dump_compact(body), "application/json");
    });
}

void MinecraftServicesStandin::set_profile(std::string id, std::string name) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
    name_ = std::move(name);
}

ScriptedReply MinecraftServicesStandin::too_many_requests(std::optional<std::string> retry_after) {
    ScriptedReply reply{429, "application/json", R"({"error":"TooManyRequestsException"})"};
    if (retry_after) {
        reply.headers.emplace_back("Retry-After", *retry_after);
    }
    return reply;
}

ScriptedReply MinecraftServicesStandin::no_profile() {
    return {404, "application/json",
            R"({"path":"/minecraft/profile","errorType":"NOT_FOUND","error":"NOT_FOUND",)"
            R"("errorMessage":"The server has not found anything matching the request URI"})"};
}

} // namespace qv::standins
