#include "standins/test_certificate_authority.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qv::standins {

namespace {

template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string& what) {
    std::string text = "test CA: " + what;
    if (const unsigned long code = ERR_get_error(); code != 0) {
        text += ": ";
        text += ERR_reason_error_string(code) != nullptr ? ERR_reason_error_string(code) : "?";
    }
    ERR_clear_error();
    throw std::runtime_error(text);
}

void check(int ok, const char* what) {
    if (ok != 1) {
        fail(what);
    }
}

Key make_key() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        fail("key generation");
    }
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        fail(std::string("extension ") + value);
    }
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    check(added, "add extension");
}

// A certificate for `key` named `common_name`; `issuer` null means self-signed.
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                             EVP_PKEY* issuer_key) {
    Certificate certificate(X509_new());
    if (!certificate) {
        fail("X509_new");
    }
    X509* x = certificate.get();
    std::uint64_t serial = 0;
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial), "serial");
    check(X509_set_version(x, X509_VERSION_3), "version");
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1), "serial");
    if (X509_gmtime_adj(X509_getm_notBefore(x), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600) == nullptr) {
        fail("validity");
    }
    check(X509_set_pubkey(x, key), "public key");
    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                     0),
          "subject");
    X509* signer = issuer != nullptr ? issuer : x;
    check(X509_set_issuer_name(x, X509_get_subject_name(signer)), "issuer");
    add_extension(x, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(x, signer, NID_authority_key_identifier, "keyid:always");
        add_extension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(x, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(x, signer, NID_ext_key_usage, "serverAuth");
        add_extension(x, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    if (X509_sign(x, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
        fail("signature");
    }
    return certificate;
}

Bio open_for_writing(const std::filesystem::path& path) {
    Bio bio(BIO_new_file(path.c_str(), "w"));
    if (!bio) {
        fail("cannot write " + path.string());
    }
    return bio;
}

void write_certificate(const std::filesystem::path& path, X509* certificate) {
    check(PEM_write_bio_X509(open_for_writing(path).get(), certificate), "write certificate");
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
    check(PEM_write_bio_PrivateKey(open_for_writing(path).get(), key, nullptr, nullptr, 0, nullptr,
                                   nullptr),
          "write key");
}

std::filesystem::path make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-ca-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "test CA: mkdtemp");
    }
    return pattern;
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
    : folder_(make_folder()), ca_file_(folder_ / "ca.pem"),
      server_certificate_(folder_ / "server.pem"), server_key_(folder_ / "server-key.pem") {
    try {
        const Key ca_key = make_key();
        const Certificate ca = make_certificate(ca_key.get(), "Quorvel Test CA", nullptr, nullptr);
        const Key server_key = make_key();
        const Certificate server =
            make_certificate(server_key.get(), "localhost", ca.get(), ca_key.get());
        write_certificate(ca_file_, ca.get());
        write_certificate(server_certificate_, server.get());
        write_key(server_key_, server_key.get());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

TestCertificateAuthority::~TestCertificateAuthority() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace qv::standins
