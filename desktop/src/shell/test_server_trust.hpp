#pragma once

#include <webkit2/webkit2.h>

namespace qv::shell {

// In a test build, the page may load from the loopback stand-in services: their server
// certificate, named by QUORVEL_TEST_SERVER_CERT_FILE, is accepted for 127.0.0.1. Does nothing
// in a release build or when the variable is unset or empty; an unreadable file is reported on
// standard error and trusts nothing.
void trust_test_server_certificate(WebKitWebContext* context);

} // namespace qv::shell
