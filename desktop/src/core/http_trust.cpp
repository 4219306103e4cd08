#include "core/http_trust.hpp"

#include "build_config.hpp"
#include "core/files.hpp"

#include <cstdint>
#include <cstdlib>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::inline core {

namespace {

// A PEM file of certificates: the system's bundle holds a few hundred kilobytes.
constexpr std::uint64_t max_certificate_file_bytes = 16 * 1024 * 1024;

struct X509InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
};

// The certificates of libcurl's CA file, kept for the whole process (never freed, so that no
// exit-time destructor runs after OpenSSL's own clean-up); empty when there is no such file, or
// it cannot be read.
const std::vector<X509*>& system_certificates() {
    static const std::vector<X509*>* const certificates = new std::vector<X509*>([] {
        std::vector<X509*> found;
        const char* file = curl_version_info(CURLVERSION_NOW)->cainfo;
        if (file == nullptr) {
            return found;
        }
        auto pem = read_regular_file(file, max_certificate_file_bytes, LinkRule::follow);
        if (!pem) {
            return found;
        }
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
        // The reader libcurl's loading uses: plain and "TRUSTED" certificates alike.
        const std::unique_ptr<STACK_OF(X509_INFO), X509InfoStackFree> infos(
            PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
        ERR_clear_error();
        if (!infos) {
            return found;
        }
        for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
            X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
            if (info->x509 != nullptr) {
                // Cached extensions filled while one thread owns the certificate: OpenSSL
                // otherwise fills them lazily during handshakes, which may run at once.
                X509_check_purpose(info->x509, -1, 0);
                found.push_back(info->x509);
                info->x509 = nullptr;
            }
        }
        return found;
    }());
    return *certificates;
}

} // namespace

SharedTrustStore::SharedTrustStore(const std::vector<X509*>& certificates)
    : store_(X509_STORE_new()) {
    for (X509* certificate : certificates) {
        X509_STORE_add_cert(store_, certificate);
    }
    ERR_clear_error();
    // As libcurl sets them on the stores it fills when it verifies peers: chains built from the
    // trusted certificates first, and a trusted intermediate certificate ends a chain.
    X509_STORE_set_flags(store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
}

SharedTrustStore::~SharedTrustStore() {
    X509_STORE_free(store_);
}

const SharedTrustStore* SharedTrustStore::system() {
    static const SharedTrustStore* const store = []() -> const SharedTrustStore* {
        const std::vector<X509*>& certificates = system_certificates();
        if (certificates.empty()) {
            return nullptr;
        }
        return new SharedTrustStore(certificates);
    }();
    return store;
}

void SharedTrustStore::use_in(SSL_CTX* context) const {
    SSL_CTX_set1_cert_store(context, store_);
}

void ExtraTrustAnchors::X509Free::operator()(X509* certificate) const {
    X509_free(certificate);
}

qv::Expected<std::shared_ptr<const ExtraTrustAnchors>, std::string>
ExtraTrustAnchors::from_test_environment() {
    if constexpr (!build::test_build) {
        return nullptr;
    }
    const char* path = std::getenv("QUORVEL_TEST_CA_FILE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    auto pem = read_regular_file(path, max_certificate_file_bytes, LinkRule::follow);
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

const SharedTrustStore* ExtraTrustAnchors::with_system_store() const {
    std::call_once(store_built_, [this] {
        const std::vector<X509*>& system = system_certificates();
        if (system.empty()) {
            return;
        }
        std::vector<X509*> all = system;
        for (const auto& certificate : certificates_) {
            all.push_back(certificate.get());
        }
        store_.reset(new SharedTrustStore(all));
    });
    return store_.get();
}

} // namespace qv::inline core
