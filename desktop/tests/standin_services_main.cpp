// quorvel-standins: the outside services' stand-ins in one process, for the end-to-end tests and
// `make demo`. Makes a throw-away certificate authority, serves HTTPS on a loopback port the
// system picks, writes the environment that points a test build of the launcher at it to
// standard output (one NAME=value a line) and closes it, then serves until SIGINT or SIGTERM, or
// until the process that started it ends.

#include "standins/community_api.hpp"
#include "standins/community_site.hpp"
#include "standins/microsoft_authorize.hpp"
#include "standins/microsoft_token.hpp"
#include "standins/minecraft_services.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "standins/xbox_live.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <sys/prctl.h>

namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void add_routes(qv::standins::StandinServer& server) {
    server.routes().Get("/health", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"status":"ok"})", "application/json");
    });
}

} // namespace

int main() {
    // Blocked before any thread starts, so that only sigwait below takes them and the
    // certificate folder is removed on the way out.
    const sigset_t stop = stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    try {
        const qv::standins::TestCertificateAuthority ca;
        qv::standins::StandinServer server(ca);
        add_routes(server);
        const qv::standins::CommunityApiStandin community_api(server);
        qv::standins::MicrosoftTokenStandin microsoft_token(server);
        const qv::standins::XboxUserAuthStandin xbox_user_auth(server);
        const qv::standins::XstsStandin xsts(server);
        const qv::standins::MinecraftServicesStandin minecraft_services(server);
        qv::standins::MicrosoftAuthorizeStandin microsoft_authorize(server);
        microsoft_token.approve_from(microsoft_authorize);
        const qv::standins::CommunitySiteStandin community_site(server);
        server.start();
        std::printf("QUORVEL_API_URL=%s\nQUORVEL_TEST_CA_FILE=%s\n", server.base_url().c_str(),
                    ca.ca_file().c_str());
        std::printf("QUORVEL_TEST_SERVICE_MICROSOFT_TOKEN=%s\n"
                    "QUORVEL_TEST_SERVICE_XBOX_USER_AUTH=%s\n"
                    "QUORVEL_TEST_SERVICE_XSTS_AUTHORIZE=%s\n"
                    "QUORVEL_TEST_SERVICE_MINECRAFT_SERVICES=%s\n",
                    microsoft_token.url().c_str(), xbox_user_auth.url().c_str(), xsts.url().c_str(),
                    minecraft_services.url().c_str());
        std::printf("QUORVEL_TEST_SERVICE_MICROSOFT_AUTHORIZE=%s\n"
                    "QUORVEL_TEST_SERVICE_COMMUNITY_SITE=%s\n",
                    microsoft_authorize.url().c_str(), community_site.url().c_str());
        // The reader takes the end of the stream as the end of the environment.
        std::fclose(stdout);
        int received = 0;
        sigwait(&stop, &received);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvel-standins: %s\n", error.what());
        return 1;
    }
}
