#pragma once

#include "core/json.hpp"

#include <httplib.h>
#include <optional>
#include <string_view>

namespace qv::standins {

// The replies and request bodies of the JSON stand-ins.

inline void send_json(httplib::Response& response, const json& value, int status = 200) {
    response.status = status;
    response.set_content(dump_compact(value), "application/json");
}

inline void send_error(httplib::Response& response, int status, std::string_view message) {
    send_json(response, json{{"error", message}}, status);
}

// The JSON object of a request with a JSON body; otherwise the refusal is sent.
inline std::optional<json> json_object_body(const httplib::Request& request,
                                            httplib::Response& response) {
    if (request.get_header_value("Content-Type") != "application/json") {
        send_error(response, 415, "Corps JSON attendu.");
        return std::nullopt;
    }
    auto body = parse_json_strict(request.body);
    if (!body || !body->is_object()) {
        send_error(response, 400, "Corps JSON invalide.");
        return std::nullopt;
    }
    return std::move(*body);
}

} // namespace qv::standins
