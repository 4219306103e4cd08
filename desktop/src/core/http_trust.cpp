#include "core/http_trust.hpp"

#include "build_config.hpp"
#include "core/files.hpp"

#include <cstdlib>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::inline core {

void ExtraTrustAnchors::X509Free::operator()(X509* certificate) const {
    X509_free(certificate);
}

tl::expected<std::shared_ptr<const ExtraTrustAnchors>, std::string>
ExtraTrustAnchors::from_test_environment() {
    if constexpr (!build::test_build) {
        return nullptr;
    }
    const char* path = std::getenv("QUORVEL_TEST_CA_FILE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    auto pem = read_file(path);
    if (!pem) {
        return tl::unexpected("QUORVEL_TEST_CA_FILE " + std::string(path) + ": " +
                              pem.error().message());
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
    auto anchors = std::make_shared<ExtraTrustAnchors>();
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // Fills the certificate's cached extensions now, while one thread owns it: OpenSSL
        // otherwise fills them lazily during a handshake, racing other handshakes that share it.
        X509_check_purpose(certificate, -1, 0);
        anchors->certificates_.emplace_back(certificate);
    }
    ERR_clear_error(); // the loop ends on a "no start line" error
    if (anchors->certificates_.empty()) {
        return tl::unexpected("QUORVEL_TEST_CA_FILE " + std::string(path) + ": no PEM certificate");
    }
    return anchors;
}

void ExtraTrustAnchors::add_to(SSL_CTX* context) const {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const auto& certificate : certificates_) {
        // A certificate already in the store (a reused context) is refused harmlessly.
        X509_STORE_add_cert(store, certificate.get());
    }
    ERR_clear_error();
}

} // namespace qv::inline core
