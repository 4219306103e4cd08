// quorvel-standins: the outside services' stand-ins in one process, for the end-to-end tests and
// `make demo`. Makes a throw-away certificate authority, serves HTTPS on a loopback port the
// system picks, writes the environment that points a test build of the launcher at it to
// standard output (one NAME=value a line) and closes it, then serves until SIGINT or SIGTERM, or
// until the process that started it ends. PUT /standin/minecraft-profile with {"id", "name"}
// chooses the player that the sign-ins from then on get, so that a test can sign in a second
// account; PUT /standin/mirror-pace with {"milliseconds"} makes the game mirror send its bodies in
// slow pieces, so that a test can watch an install; PUT /standin/draft-config with {"path",
// "content"} stores a configuration file in the modpack draft as it is; PUT
// /standin/community-reply with {"path", "body"} makes the community API answer that path with
// that JSON body from then on (a feed holding what a test needs, say). Both modpack channels serve
// a small sample modpack whose jars are empty archives; a second server plays the game publisher's
// and the Fabric service's hosts with the sample game that modpack names, whose Java is
// quorvel-fake-java of this program's own folder (the build folder): the launched game follows the
// instructions that QUORVEL_FAKE_GAME_SCRIPT names in the launcher's environment. The community
// resource pack is an empty archive too. Modrinth's API knows one project with three releases of an
// empty archive each (1.0.0 and 1.1.0 for the sample game's Minecraft version, 2.0.0 for a later
// one); the game's second server is also Modrinth's download host, so a test can fetch the 1.0.0
// jar from there and find its updates. The launcher's update service offers the program file that
// QUORVEL_STANDIN_LAUNCHER_PACKAGE names as a newer release (see offer_launcher_release).

#include "core/files.hpp"
#include "core/json.hpp"
#include "standins/community_api.hpp"
#include "standins/community_site.hpp"
#include "standins/game_mirror.hpp"
#include "standins/microsoft_authorize.hpp"
#include "standins/microsoft_token.hpp"
#include "standins/minecraft_services.hpp"
#include "standins/minisign_signer.hpp"
#include "standins/modrinth.hpp"
#include "standins/sample_game.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "standins/update_server.hpp"
#include "standins/xbox_live.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <pthread.h>
#include <stdexcept>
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

// The text member `key` of a knob's body.
qv::Expected<std::string, std::string> text_member(const qv::Expected<qv::json, std::string>& body,
                                                   const char* key) {
    if (!body || !body->is_object() || !body->contains(key)) {
        return tl::unexpected(std::string("missing ") + key);
    }
    return qv::read_string(body->at(key));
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
        const auto id = text_member(body, "id");
        const auto name = text_member(body, "name");
        if (!id || !name) {
            response.status = 400;
            response.set_content(R"({"error":"id and name expected"})", "application/json");
            return;
        }
        sign_in_as(minecraft_services, community_api, *id, *name);
        response.status = 204;
    });
}

void add_mirror_pace_route(qv::standins::StandinServer& server,
                           qv::standins::GameMirror& game_mirror) {
    server.routes().Put("/standin/mirror-pace", [&game_mirror](const httplib::Request& request,
                                                               httplib::Response& response) {
        const auto body = qv::parse_json_strict(request.body);
        qv::Expected<std::uint32_t, std::string> pause = tl::unexpected(std::string("missing"));
        if (body && body->is_object() && body->contains("milliseconds")) {
            pause = qv::read_u32(body->at("milliseconds"));
        }
        if (!pause) {
            response.status = 400;
            response.set_content(R"({"error":"milliseconds expected"})", "application/json");
            return;
        }
        game_mirror.set_body_pace(std::chrono::milliseconds(*pause));
        response.status = 204;
    });
}

// The public key of the host's modpack signing key, which the community checks publications
// against.
void add_publisher_key_route(qv::standins::StandinServer& server,
                             qv::standins::CommunityApiStandin& community_api) {
    server.routes().Put("/standin/publisher-key", [&community_api](const httplib::Request& request,
                                                                   httplib::Response& response) {
        const auto body = qv::parse_json_strict(request.body);
        qv::Expected<std::string, std::string> key = tl::unexpected(std::string("missing"));
        if (body && body->is_object() && body->contains("publicKey")) {
            key = qv::read_string(body->at("publicKey"));
        }
        if (!key) {
            response.status = 400;
            response.set_content(R"({"error":"publicKey expected"})", "application/json");
            return;
        }
        community_api.set_publisher_key(*key);
        response.status = 204;
    });
}

// A configuration file stored in the draft by some other tool, whatever its path.
void add_draft_config_route(qv::standins::StandinServer& server,
                            qv::standins::CommunityApiStandin& community_api) {
    server.routes().Put("/standin/draft-config", [&community_api](const httplib::Request& request,
                                                                  httplib::Response& response) {
        const auto body = qv::parse_json_strict(request.body);
        auto path = text_member(body, "path");
        auto content = text_member(body, "content");
        if (!path || !content) {
            response.status = 400;
            response.set_content(R"({"error":"path and content expected"})", "application/json");
            return;
        }
        community_api.put_draft_config(std::move(*path), std::move(*content));
        response.status = 204;
    });
}

// A community API path that answers a given JSON body, in place of its sample content.
void add_community_reply_route(qv::standins::StandinServer& server,
                               qv::standins::CommunityApiStandin& community_api) {
    server.routes().Put(
        "/standin/community-reply",
        [&community_api](const httplib::Request& request, httplib::Response& response) {
            const auto body = qv::parse_json_strict(request.body);
            auto path = text_member(body, "path");
            if (!path || !path->starts_with('/') || !body->contains("body")) {
                response.status = 400;
                response.set_content(R"({"error":"path and body expected"})", "application/json");
                return;
            }
            community_api.set_reply(*path, {.body = qv::dump_compact(body->at("body"))});
            response.status = 204;
        });
}

qv::json sample_mod(qv::standins::CommunityApiStandin& community_api, const char* id,
                    const char* name, const char* version) {
    const std::string file = std::string(id) + "-" + version + ".jar";
    const std::string jar = qv::standins::placeholder_jar(file);
    return {{"id", id},
            {"name", name},
            {"version", version},
            {"file", file},
            {"sha256", community_api.add_mod_file(jar)},
            {"size", jar.size()}};
}

void publish_sample_modpack(qv::standins::CommunityApiStandin& community_api,
                            const qv::standins::SampleGame& game) {
    const qv::json mods = {sample_mod(community_api, "quorvel-exemple", "Quorvel Exemple", "1.0.0"),
                           sample_mod(community_api, "quorvel-outils", "Quorvel Outils", "0.3.1")};
    qv::json manifest = {{"version", "1.0.0"},
                         {"revision", 1},
                         {"publishedAt", "2026-11-02T18:00:00Z"},
                         {"minecraftVersion", game.minecraft_version},
                         {"fabricLoaderVersion", game.fabric_loader_version},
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

void add_sample_modrinth_releases(qv::standins::ModrinthStandin& modrinth,
                                  const qv::standins::SampleGame& game) {
    struct Sample {
        const char* id;
        const char* version;
        const char* date;
        std::string minecraft_version;
    };
    const Sample samples[] = {
        {"QvCart10", "1.0.0", "2026-01-10T12:00:00.000000Z", game.minecraft_version},
        {"QvCart11", "1.1.0", "2026-03-02T09:30:00.000000Z", game.minecraft_version},
        {"QvCart20", "2.0.0", "2026-05-20T16:45:00.000000Z", "1.21.5"},
    };
    for (const Sample& sample : samples) {
        const std::string file = std::string("quorvel-carte-") + sample.version + ".jar";
        modrinth.add_release(
            {.project_id = "QvCarte0",
             .id = sample.id,
             .version_number = sample.version,
             .date_published = sample.date,
             .game_versions = {sample.minecraft_version},
             .files = {{.filename = file, .bytes = qv::standins::placeholder_jar(file)}}});
    }
}

// The fake game's Java, built beside this program.
std::filesystem::path fake_java_beside_this_program() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quorvel-fake-java";
}

// The launcher release the update service offers: the program file that
// QUORVEL_STANDIN_LAUNCHER_PACKAGE names, as version QUORVEL_STANDIN_LAUNCHER_VERSION (1.13.0 when
// unset), signed with the test update key for that version as `make package` signs a release, and
// sent in paced pieces, so that the progress shows. A launcher takes it only when the program
// answers --version with that version.
// Without a package nothing is offered. The latest release's listing names a Debian package on
// the API's server, which serves a stand-in of it: called once the server serves, when its
// address (port included) is known.
void offer_launcher_release(qv::standins::UpdateServerStandin& updates,
                            const qv::standins::StandinServer& server) {
    const std::string installer = "quorvel-portal_1.13.0_amd64.deb";
    updates.put_release_file(installer,
                             "Paquet de démonstration des services de substitution de Quorvel.\n");
    updates.set_latest(
        {{"version", "1.13.0"},
         {"files", {{{"name", installer}, {"url", server.url("/launcher/files/" + installer)}}}}});
    const char* package_file = std::getenv("QUORVEL_STANDIN_LAUNCHER_PACKAGE");
    if (package_file == nullptr || *package_file == '\0') {
        return;
    }
    // As large as the launcher takes an update package.
    constexpr std::uint64_t max_package_bytes = 512ULL * 1024 * 1024;
    const auto package =
        qv::read_regular_file(package_file, max_package_bytes, qv::LinkRule::follow);
    if (!package) {
        throw std::runtime_error(std::string("cannot read ") + package_file);
    }
    const char* given_version = std::getenv("QUORVEL_STANDIN_LAUNCHER_VERSION");
    const std::string version =
        given_version != nullptr && *given_version != '\0' ? given_version : "1.13.0";
    updates.offer(qv::standins::UpdateServerStandin::Release{
        .version = version,
        .notes = "Version de démonstration.",
        .package = *package,
        .signature = qv::standins::minisign_signature_text(
            qv::standins::update_test_key(), *package,
            {.trusted_comment = qv::standins::release_trusted_comment(version)}),
        .delivery = qv::standins::PackageDelivery::paced});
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
        auto owned_mirror_server = std::make_unique<qv::standins::StandinServer>(ca);
        qv::standins::GameMirror game_mirror(*owned_mirror_server);
        owned_mirror_server->start();
        const qv::standins::SampleGame sample_game =
            qv::standins::make_sample_game({.mirror_base = owned_mirror_server->base_url(),
                                            .java_program = fake_java_beside_this_program()});
        game_mirror.put_all(sample_game.files);
        qv::standins::CommunityApiStandin community_api(server);
        publish_sample_modpack(community_api, sample_game);
        community_api.publish_resource_pack(qv::standins::placeholder_jar("quorvel.zip"));
        qv::standins::MicrosoftTokenStandin microsoft_token(server);
        const qv::standins::XboxUserAuthStandin xbox_user_auth(server);
        const qv::standins::XstsStandin xsts(server);
        qv::standins::MinecraftServicesStandin minecraft_services(server);
        sign_in_as(minecraft_services, community_api,
                   std::string(qv::standins::MinecraftServicesStandin::default_id),
                   std::string(qv::standins::MinecraftServicesStandin::default_name));
        add_profile_route(server, minecraft_services, community_api);
        add_mirror_pace_route(server, game_mirror);
        add_publisher_key_route(server, community_api);
        add_draft_config_route(server, community_api);
        add_community_reply_route(server, community_api);
        qv::standins::MicrosoftAuthorizeStandin microsoft_authorize(server);
        microsoft_token.approve_from(microsoft_authorize);
        const qv::standins::CommunitySiteStandin community_site(server);
        qv::standins::ModrinthStandin modrinth(server, game_mirror);
        add_sample_modrinth_releases(modrinth, sample_game);
        qv::standins::UpdateServerStandin updates(server);
        server.start();
        offer_launcher_release(updates, server);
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
        for (const auto& [name, address] : sample_game.service_environment) {
            std::printf("%s=%s\n", name.c_str(), address.c_str());
        }
        for (const auto& [name, address] : modrinth.service_environment()) {
            std::printf("%s=%s\n", name.c_str(), address.c_str());
        }
        // The reader takes the end of the stream as the end of the environment.
        std::fclose(stdout);
        int received = 0;
        sigwait(&stop, &received);
        // Stops serving while the stand-ins, which requests still being handled may touch, live.
        owned_server.reset();
        owned_mirror_server.reset();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvel-standins: %s\n", error.what());
        return 1;
    }
}
