#pragma once

#include <memory>
#include <openssl/types.h>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace qv::inline core {

// Certificates trusted on top of the system's store: in a test build, those of the PEM file named
// by QUORVEL_TEST_CA_FILE, so the loopback stand-ins' test CA is accepted. Empty otherwise.
class ExtraTrustAnchors {
  public:
    // Nothing (no extra anchor) in a release build or when the variable is unset or empty; an
    // error text when the file cannot be read or holds no certificate.
    static tl::expected<std::shared_ptr<const ExtraTrustAnchors>, std::string>
    from_test_environment();

    // Adds the certificates to a TLS context's store (an SSL_CTX*, as libcurl hands it over).
    void add_to(SSL_CTX* context) const;

  private:
    struct X509Free {
        void operator()(X509* certificate) const;
    };
    std::vector<std::unique_ptr<X509, X509Free>> certificates_;
};

} // namespace qv::inline core
