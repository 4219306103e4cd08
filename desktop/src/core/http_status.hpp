#pragma once

#include <string>

namespace qv::inline core {

// 200 to 299.
bool is_success_status(int status);

// 400 to 599: a refusal by the client's fault or the server's.
bool is_error_status(int status);

// The code, a space and its registered reason phrase: "404 Not Found"; a code without one gives
// "599 <unknown status code>".
std::string status_text(int status);

} // namespace qv::inline core
