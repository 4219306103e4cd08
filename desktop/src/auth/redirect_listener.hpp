#pragma once

#include "auth/redirect_responder.hpp"
#include "core/command_error.hpp"
#include "core/shared_states.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::auth {

// The redirect as the browser sent it: "http://127.0.0.1:{port}{target}", and its connection,
// still waiting for an answer.
struct CapturedRedirect {
    std::string url;
    RedirectResponder responder;
};

struct ListenerTimings {
    std::chrono::milliseconds wait_limit{std::chrono::minutes(5)};
    std::chrono::milliseconds poll_interval{100};
    std::chrono::milliseconds read_timeout{std::chrono::seconds(2)};
};

// Waits on the loopback addresses (127.0.0.1 and ::1, since the redirect address names
// "localhost") for the browser's redirect to "/" carrying "code=" or "error=". Every other request
// gets a 404 and the wait goes on. Blocks until the redirect comes, the cancel flag is set or the
// wait limit passes (both give "cancelled"), or the socket fails.
Result<CapturedRedirect> run_redirect_listener(std::uint16_t port, const LoginCancel& cancel,
                                               const ListenerTimings& timings = {});

// The request target that a request's first bytes name: the second word of the first line.
std::string request_target(std::string_view request_bytes);

// Whether a target is the sign-in redirect: the path "/" with "code=" or "error=" in the query.
bool is_sign_in_redirect(std::string_view target);

} // namespace qv::auth
