#pragma once

#include "build_config.hpp"
#include "standins/test_certificate_authority.hpp"

#include <cstdlib>

namespace qv::testing_support {

// Makes the program's HTTP clients reach the loopback stand-ins: trusts `ca` and goes around any
// proxy for the loopback addresses. False in a build that cannot trust a test CA (the caller
// skips).
inline bool trust_standins(const standins::TestCertificateAuthority& ca) {
    if (!build::test_build) {
        return false;
    }
    ::setenv("QUORVEL_TEST_CA_FILE", ca.ca_file().c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    return true;
}

} // namespace qv::testing_support
