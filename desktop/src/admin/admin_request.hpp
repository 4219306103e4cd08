#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"
#include "core/url.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::admin {

// What a staff request carries.
struct AdminBody {
    enum class Kind : std::uint8_t {
        none,  // no body, no Content-Type
        json,  // `value`, written compactly, "application/json"
        jar,   // `bytes` unchanged, "application/java-archive" (a mod file)
        bytes, // `bytes` unchanged, "application/octet-stream" (a picture)
    };

    Kind kind = Kind::none;
    json value{};
    std::string bytes{};

    static AdminBody of_json(json value);
    static AdminBody of_jar(std::string bytes);
    static AdminBody of_bytes(std::string bytes);
};

// One request of a staff command to the community API, with the signed-in member's bearer token
// (the caller took it with current_access_token). The address is the API base followed by `path`
// as it is: an identifier from outside goes in through encode_path_segment. The query pairs are
// added form-encoded, in their order; none leave the address without "?". Whatever members the
// 2xx reply holds, its JSON value (of any type) is the result.
//
// Every failure is "operation_failed" with a message the page shows as it stands: "Serveur
// Quorvel injoignable." when no answer came, "Réponse du serveur inattendue." for a 2xx reply that
// is not one JSON value (an empty one included), and for any other status the reply's "error" text
// or "Le serveur a répondu {code and reason}.". A 403 is logged nowhere (the API refuses what the
// member's rank does not allow, and the page asks on purpose); the other failures log
// "{path} : {cause}" through fail_with_log. Neither the token nor the query is ever part of a
// message or a cause. No retry, nothing kept.
Result<json> admin_request(const AuthConfig& config, std::string_view token, HttpMethod method,
                           std::string_view path, const FormPairs& query = {},
                           const AdminBody& body = {});

// The same with the token of the signed-in member; without one, the "invalid_session" error of
// current_access_token and nothing is sent.
Result<json> staff_request(const AuthConfig& config, SessionState& session, HttpMethod method,
                           std::string_view path, const FormPairs& query = {},
                           const AdminBody& body = {});

} // namespace qv::admin
