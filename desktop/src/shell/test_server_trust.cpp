#include "shell/test_server_trust.hpp"

#include "build_config.hpp"

#include <cstdio>
#include <cstdlib>

namespace qv::shell {

void trust_test_server_certificate(WebKitWebContext* context) {
    if constexpr (!build::test_build) {
        return;
    }
    const char* path = std::getenv("QUORVEL_TEST_SERVER_CERT_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, &error);
    if (certificate == nullptr) {
        std::fprintf(stderr, "[shell] QUORVEL_TEST_SERVER_CERT_FILE %s : %s\n", path,
                     error != nullptr ? error->message : "certificat illisible");
        g_clear_error(&error);
        return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
    g_object_unref(certificate);
}

} // namespace qv::shell
