/*
 * Builds a service's test environment variable name and, only in a test build, lets that variable
 * replace the service's default address.
 */
#include "core/service_address.hpp"

#include "build_config.hpp"

#include <cstdlib>

namespace qv::inline core {

std::string service_address_variable(std::string_view name) {
    std::string variable = "QUORVEL_TEST_SERVICE_";
    for (char c : name) {
        if (c == '-') {
            variable += '_';
        } else if (c >= 'a' && c <= 'z') {
            // Upper-cases ASCII letters only. Digits, capitals and every other character pass
            // unchanged: "api2.x" gives "API2.X".
            variable += static_cast<char>(c - 'a' + 'A');
        } else {
            variable += c;
        }
    }
    return variable;
}

std::string service_address(std::string_view name, std::string_view default_address) {
    // Outside a test build this branch is never taken, so the environment is never read.
    if constexpr (build::test_build) {
        const char* replacement = std::getenv(service_address_variable(name).c_str());
        if (replacement != nullptr && *replacement != '\0') {
            return replacement;
        }
    }
    return std::string(default_address);
}

} // namespace qv::inline core
