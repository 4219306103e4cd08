#pragma once

#include <string>
#include <string_view>

namespace qv::inline core {

// The address of an outside service. In a test build the environment variable
// QUORVEL_TEST_SERVICE_<NAME> (name upper-cased, "-" written "_") replaces the default when it is
// set and not empty, so tests and the demo can point the program at loopback stand-ins. A release
// build always returns the default.
std::string service_address(std::string_view name, std::string_view default_address);

// "QUORVEL_TEST_SERVICE_COMMUNITY_API" for "community-api".
std::string service_address_variable(std::string_view name);

} // namespace qv::inline core
