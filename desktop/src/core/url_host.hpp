#pragma once

#include "core/expected.hpp"

#include <string>
#include <string_view>

namespace qv::inline core {

// The WHATWG host parser, returning the serialized host: "[...]" input as an IPv6 address, an
// opaque host for a non-special URL (`opaque`), otherwise a domain made ASCII through UTS #46 and
// read as an IPv4 address when it ends in a number. `input` is valid UTF-8, still
// percent-encoded. The error text describes the fault.
qv::Expected<std::string, std::string> parse_host(std::string_view input, bool opaque);

} // namespace qv::inline core
