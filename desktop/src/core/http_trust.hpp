#pragma once

#include "core/expected.hpp"

#include <memory>
#include <mutex>
#include <openssl/types.h>
#include <string>
#include <vector>

namespace qv::inline core {

// A store of trusted certificates that every TLS context using it shares. libcurl parses its CA
// file again for every multi handle (for every easy handle run alone): tens of milliseconds of
// CPU each time, and several download lanes each had theirs. Built once, it is handed to each
// new context instead, with the verification flags libcurl sets on the stores it fills.
class SharedTrustStore {
  public:
    // libcurl's CA file alone, parsed once for the whole process. Null when libcurl has no CA
    // file, or it cannot be read or holds no certificate: libcurl then loads its CA settings
    // itself, and reports on them.
    static const SharedTrustStore* system();

    // The context verifies its peers against this store, and this store only.
    void use_in(SSL_CTX* context) const;

    SharedTrustStore(const SharedTrustStore&) = delete;
    SharedTrustStore& operator=(const SharedTrustStore&) = delete;
    ~SharedTrustStore();

  private:
    explicit SharedTrustStore(const std::vector<X509*>& certificates);
    friend class ExtraTrustAnchors;

    X509_STORE* store_ = nullptr;
};

// Certificates trusted on top of the system's store: in a test build, those of the PEM file named
// by QUORVEL_TEST_CA_FILE, so the loopback stand-ins' test CA is accepted. Empty otherwise.
class ExtraTrustAnchors {
  public:
    // Nothing (no extra anchor) in a release build or when the variable is unset or empty; an
    // error text when the file cannot be read or holds no certificate.
    static qv::Expected<std::shared_ptr<const ExtraTrustAnchors>, std::string>
    from_test_environment();

    // Adds the certificates to a TLS context's store (an SSL_CTX*, as libcurl hands it over).
    void add_to(SSL_CTX* context) const;

    // The system store's certificates and these ones, built on first use; null when there is no
    // system store (see SharedTrustStore::system).
    const SharedTrustStore* with_system_store() const;

  private:
    struct X509Free {
        void operator()(X509* certificate) const;
    };
    std::vector<std::unique_ptr<X509, X509Free>> certificates_;
    mutable std::once_flag store_built_;
    mutable std::unique_ptr<SharedTrustStore> store_;
};

} // namespace qv::inline core
