// quorvel-standins: the outside services' stand-ins in one process, for the end-to-end tests and
// `make demo`. Makes a throw-away certificate authority, serves HTTPS on a loopback port the
// system picks, writes the environment that points a test build of the launcher at it to
// standard output (one NAME=value a line) and closes it, then serves until SIGINT or SIGTERM, or
// until the process that started it ends. PUT /standin/minecraft-profile with {"id", "name"}
// chooses the player that the sign-ins from then on get, so that a test can sign in a second
// account. Both modpack channels serve a small sample modpack whose jars are empty archives.

#include "core/json.hpp"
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
#include <memory>
#include <pthread.h>
#include <string>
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

// The player the sign-ins get is also the community API's player of that Minecraft token.
void sign_in_as(qv::standins::MinecraftServicesStandin& minecraft_services,
                qv::standins::CommunityApiStandin& community_api, const std::string& id,
                const std::string& name) {
    minecraft_services.set_profile(id, name);
    community_api.accept_session(std::string(qv::standins::MinecraftServicesStandin::access_token),
                                 id, name);
}

void add_profile_route(qv::standins::StandinServer& server,
                       qv::standins::MinecraftServicesStandin& minecraft_services,
                       qv::standins::CommunityApiStandin& community_api) {
    server.routes().Put("/standin/minecraft-profile", [&minecraft_services, &community_api](
                                                          const httplib::Request& request,
                                                          httplib::Response& response) {
        const auto body = qv::parse_json_strict(request.body);
        const auto field = [&body](const char* key) -> tl::expected<std::string, std::string> {
            if (!body || !body->is_object() || !body->contains(key)) {
                return tl::unexpected(std::string("missing ") + key);
            }
            return qv::read_string(body->at(key));
        };
        const auto id = field("id");
        const auto name = field("name");
        if (!id || !name) {
            response.status = 400;
            response.set_content(R"({"error":"id and name expected"})", "application/json");
            return;
        }
        sign_in_as(minecraft_services, community_api, *id, *name);
        response.status = 204;
    });
}

// An empty ZIP archive (its end record alone) whose comment tells the jars apart.
std::string placeholder_jar(const std::string& comment) {
    std::string bytes("PK\x05\x06", 4);
    bytes.append(16, '\0');
    bytes.push_back(static_cast<char>(comment.size() & 0xFFU));
    bytes.push_back(static_cast<char>(comment.size() >> 8U));
    return bytes + comment;
}

qv::json sample_mod(qv::standins::CommunityApiStandin& community_api, const char* id,
                    const char* name, const char* version) {
    const std::string file = std::string(id) + "-" + version + ".jar";
    const std::string jar = placeholder_jar(file);
    return {{"id", id},
            {"name", name},
            {"version", version},
            {"file", file},
            {"sha256", community_api.add_mod_file(jar)},
            {"size", jar.size()}};
}

void publish_sample_modpack(qv::standins::CommunityApiStandin& community_api) {
    const qv::json mods = {sample_mod(community_api, "quorvel-exemple", "Quorvel Exemple", "1.0.0"),
                           sample_mod(community_api, "quorvel-outils", "Quorvel Outils", "0.3.1")};
    qv::json manifest = {{"version", "1.0.0"},
                         {"revision", 1},
                         {"publishedAt", "2026-11-02T18:00:00Z"},
                         {"minecraftVersion", "1.21.1"},
                         {"fabricLoaderVersion", "0.16.10"},
                         {"mods", mods},
                         {"configs",
                          {{{"path", "quorvel/exemple.json"},
                            {"content", "{\"actif\": true}\n"},
                            {"force", false}}}}};
    community_api.publish_modpack(manifest, false);
    manifest["version"] = "1.1.0-beta";
    manifest["revision"] = 2;
    community_api.publish_modpack(manifest, true);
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
        auto owned_server = std::make_unique<qv::standins::StandinServer>(ca);
        qv::standins::StandinServer& server = *owned_server;
        add_routes(server);
        qv::standins::CommunityApiStandin community_api(server);
        publish_sample_modpack(community_api);
        qv::standins::MicrosoftTokenStandin microsoft_token(server);
        const qv::standins::XboxUserAuthStandin xbox_user_auth(server);
        const qv::standins::XstsStandin xsts(server);
        qv::standins::MinecraftServicesStandin minecraft_services(server);
        sign_in_as(minecraft_services, community_api,
                   std::string(qv::standins::MinecraftServicesStandin::default_id),
                   std::string(qv::standins::MinecraftServicesStandin::default_name));
        add_profile_route(server, minecraft_services, community_api);
        qv::standins::MicrosoftAuthorizeStandin microsoft_authorize(server);
        microsoft_token.approve_from(microsoft_authorize);
        const qv::standins::CommunitySiteStandin community_site(server);
        server.start();
        std::printf("QUORVEL_API_URL=%s\nQUORVEL_TEST_CA_FILE=%s\n"
                    "QUORVEL_TEST_SERVER_CERT_FILE=%s\n",
                    server.base_url().c_str(), ca.ca_file().c_str(),
                    ca.server_certificate_file().c_str());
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
        // Stops serving while the stand-ins, which requests still being handled may touch, live.
        owned_server.reset();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvel-standins: %s\n", error.what());
        return 1;
    }
}
