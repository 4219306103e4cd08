#pragma once

#include <filesystem>

namespace qv::standins {

// A throw-away certificate authority made at run time, with a server certificate it signed for
// "localhost" and 127.0.0.1. The PEM files live in a new temporary folder, removed with the
// object. Trust it in the program under test with QUORVEL_TEST_CA_FILE=ca_file().
// Throws std::runtime_error when OpenSSL or the file system fails.
class TestCertificateAuthority {
  public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::filesystem::path& ca_file() const { return ca_file_; }
    const std::filesystem::path& server_certificate_file() const { return server_certificate_; }
    const std::filesystem::path& server_key_file() const { return server_key_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path ca_file_;
    std::filesystem::path server_certificate_;
    std::filesystem::path server_key_;
};

} // namespace qv::standins
