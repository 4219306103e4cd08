/*
 * Checks how a service name maps to an environment variable, and when that variable replaces the
 * public address. An unset or empty variable leaves the public address; a set one replaces it only
 * when build::test_build is true.
 */
#include "build_config.hpp"
#include "core/service_address.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace qv::inline core {
namespace {

TEST(ServiceAddress, VariableNameIsUpperCasedWithUnderscores) {
    // Letters go to upper case and hyphens become underscores, while digits and underscores stay
    // as they are.
    EXPECT_EQ(service_address_variable("community-api"), "QUORVEL_TEST_SERVICE_COMMUNITY_API");
    EXPECT_EQ(service_address_variable("xsts"), "QUORVEL_TEST_SERVICE_XSTS");
    EXPECT_EQ(service_address_variable("Modrinth-CDN_2"), "QUORVEL_TEST_SERVICE_MODRINTH_CDN_2");
}

TEST(ServiceAddress, TestBuildTakesTheReplacementWhenSet) {
    const char* variable = "QUORVEL_TEST_SERVICE_SA_TEST_SERVICE";
    const std::string public_address = "https://api.example.org";

    ::unsetenv(variable);
    EXPECT_EQ(service_address("sa-test-service", public_address), public_address);

    ::setenv(variable, "", 1);
    EXPECT_EQ(service_address("sa-test-service", public_address), public_address);

    ::setenv(variable, "https://127.0.0.1:4443", 1);
    EXPECT_EQ(service_address("sa-test-service", public_address),
              build::test_build ? "https://127.0.0.1:4443" : public_address);
    ::unsetenv(variable);
}

} // namespace
} // namespace qv::inline core
