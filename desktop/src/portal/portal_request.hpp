#pragma once

#include "core/command_error.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/shared_states.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::portal {

// The community API base of the configuration, every trailing "/" removed, so that a path is
// appended directly.
std::string api_base(const AuthConfig& config);

// One request to the community API. The address is the base followed by the path, which the
// caller has already checked or built (query included); nothing is encoded here.
struct PortalRequest {
    std::string_view base{};
    HttpMethod method = HttpMethod::get;
    std::string path{};
    std::optional<std::string> bearer_token{};
    std::optional<json> body{};
    // Set for the picture requests, which get 3 s for the whole request: the failure detail
    // when that runs out.
    std::optional<std::string_view> deadline_detail{};
};

// The 2xx reply parsed as JSON. Every failure is the "network" error, its detail on standard
// error: "API Quorvel injoignable: {e}" when no status came, "API Quorvel a répondu {status} sur
// {path}: {body}" for a status outside 200 to 299 (an unreadable body counts as empty),
// "réponse API Quorvel inattendue: {e}" for a 2xx body that cannot be read or parsed, or the
// deadline detail.
Result<json> portal_request(const PortalRequest& request);

// The "network" error of a 2xx reply that does not read as the expected record.
CommandError unexpected_reply_error(std::string_view reason);

// The reply read into a record; a fault is told by fault_message.
template <class Reader>
Result<ReadValue<Reader>> portal_request(const PortalRequest& request, const Reader& read) {
    auto reply = portal_request(request);
    if (!reply) {
        return tl::unexpected(std::move(reply).error());
    }
    auto record = read_value(read, *reply);
    if (!record) {
        return tl::unexpected(unexpected_reply_error(fault_message(record.error())));
    }
    return std::move(*record);
}

} // namespace qv::portal
