#pragma once

#include "app/env_file.hpp"
#include "core/shared_states.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::app {

inline constexpr std::uint16_t default_redirect_port = 8901;
inline constexpr std::string_view local_api_url = "http://localhost:8787";

// One configuration setting: the runtime value whenever there is one (an empty one included),
// else the build-time default; white space trimmed; an empty result counts as not set.
std::optional<std::string> env_setting(std::optional<std::string> runtime,
                                       std::optional<std::string_view> build_default);

// Writes "[config] " and the cause to standard error, then stops the process.
[[noreturn]] void config_missing_fatal(std::string_view cause);

// The text of MICROSOFT_REDIRECT_PORT, untrimmed: an optional "+" then decimal digits, up to
// 65535. Anything else, or no variable, gives 8901.
std::uint16_t parse_redirect_port(const std::optional<std::string>& text);

struct AuthConfigDefaults {
    std::optional<std::string_view> client_id;
    std::optional<std::string_view> api_url;
};

// The defaults compiled into this build (an empty one counts as none).
AuthConfigDefaults build_auth_config_defaults();

// Reads MICROSOFT_CLIENT_ID, MICROSOFT_REDIRECT_PORT and QUORVEL_API_URL in that order; an
// unusable client identifier or API address stops the process.
AuthConfig build_auth_config(const EnvLookup& lookup, const AuthConfigDefaults& defaults);

} // namespace qv::app
