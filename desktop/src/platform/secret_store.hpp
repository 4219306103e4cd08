#pragma once

#include "core/expected.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

// Secrets kept by the system keyring (the Secret Service), each found by a service name and a user
// name. Every call gives up after this long when nothing answers, so a missing or stuck keyring
// never holds up its caller for long. Error texts are French, for the console, and never hold the
// secret.
inline constexpr std::chrono::seconds secret_service_timeout{10};

qv::Expected<void, std::string> store_secret(std::string_view service, std::string_view user,
                                             std::string_view secret);

// nullopt: the keyring answered and holds no such secret. A locked entry is an error, not a
// missing secret.
qv::Expected<std::optional<std::string>, std::string> lookup_secret(std::string_view service,
                                                                    std::string_view user);

// Removing a secret that is not there succeeds.
qv::Expected<void, std::string> clear_secret(std::string_view service, std::string_view user);

} // namespace qv::platform
