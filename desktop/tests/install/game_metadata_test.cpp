#include "build_config.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "install/game_metadata.hpp"
#include "standins/game_mirror.hpp"
#include "standins/sample_game.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

// These are the expected user-facing error messages and the single progress label used throughout
// the metadata step.
const std::string metadata_unreachable =
    "Impossible de récupérer les informations du jeu. Vérifiez votre connexion.";
const std::string incomplete = "Les informations de Minecraft reçues sont incomplètes.";
const std::string label = "Vérification du jeu";

// getline drops the empty tail after a final newline, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Expected errors are always of the operation_failed kind, with only the message varying.
CommandError failure(std::string message) {
    return {CommandErrorKind::operation_failed, std::move(message)};
}

// The sample game served over HTTPS by the publisher's mirror, and a fresh game folder.
class GameMetadataTest : public ::testing::Test {
  protected:
    // The order matters: the server must be running before its base URL goes into the sample game.
    // The service environment must be set before fetch_game_metadata looks up addresses.
    // GTEST_SKIP here skips the test body.
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        server_->start();
        game_ = standins::make_sample_game({.mirror_base = server_->base_url()});
        mirror_->put_all(game_.files);
        standins::apply_service_environment(game_);
        client_ = build_http_client();
        // Only the Minecraft and Fabric loader versions of the modpack are filled in, both taken
        // from the sample game.
        modpack_.minecraft_version = game_.minecraft_version;
        modpack_.fabric_loader_version = game_.fabric_loader_version;
    }

    struct Run {
        Result<GameMetadata> metadata;
        std::string stderr_text;
        std::vector<float> percents;
    };

    // The callback fails the test if any report uses another label. Stderr is captured only around
    // the fetch itself.
    Run fetch(const Settings& settings = {}, const OsDescription& os = this_os()) {
        std::vector<float> percents;
        ProgressReporter progress([&percents](const ProgressReport& report) {
            EXPECT_EQ(report.label, label);
            percents.push_back(report.percent);
        });
        ::testing::internal::CaptureStderr();
        auto metadata = fetch_game_metadata(*client_, progress, game_dir(), settings, modpack_, os);
        return {std::move(metadata), ::testing::internal::GetCapturedStderr(), percents};
    }

    const fs::path& game_dir() const { return folder_.path(); }

    // A missing name adds a non-fatal failure and returns an empty address, so the test goes on.
    std::string service(std::string_view name) const {
        for (const auto& [variable, address] : game_.service_environment) {
            if (variable == service_address_variable(name)) {
                return address;
            }
        }
        ADD_FAILURE() << "no address for " << name;
        return {};
    }

    // The URL must begin with the mirror's base URL; the remainder is the key into game_.files.
    std::string path_of(const std::string& url) const {
        return url.substr(server_->base_url().size());
    }

    // at() throws if the mirror does not serve that path.
    json served(const std::string& url) const { return json::parse(game_.files.at(path_of(url))); }

    // The six documents' addresses in the order they are fetched.
    std::vector<std::string> document_urls() const {
        const std::string manifest = service("version-manifest");
        // The version document's URL is read from the second entry of the served manifest's
        // versions list.
        const auto version = served(manifest)["versions"][1]["url"].get<std::string>();
        const std::string index = service("java-runtime-index");
        return {
            manifest,
            version,
            service("fabric-meta") + "/v2/versions/loader/1.21.1/0.16.10/profile/json",
            served(version)["assetIndex"]["url"].get<std::string>(),
            index,
            served(index)["linux"]["java-runtime-delta"][0]["manifest"]["url"].get<std::string>()};
    }

    // The six cache files, in the same order.
    std::vector<fs::path> cache_files() const {
        // Each cache path corresponds to the URL at the same index in document_urls().
        return {game_dir() / "cache/version_manifest.json",
                game_dir() / "versions/1.21.1/1.21.1.json",
                game_dir() /
                    "versions/fabric-loader-0.16.10-1.21.1/fabric-loader-0.16.10-1.21.1.json",
                game_dir() / "assets/indexes/17.json",
                game_dir() / "cache/java-runtimes.json",
                game_dir() / "cache/java-java-runtime-delta.json"};
    }

    // Rebuilds full URLs from the paths the mirror recorded, so they compare directly with
    // document_urls().
    std::vector<std::string> requested_urls() const {
        std::vector<std::string> urls;
        for (const std::string& path : mirror_->requested_paths()) {
            urls.push_back(server_->base_url() + path);
        }
        return urls;
    }

    // Serves the game version file changed by `edit`.
    void serve_version_file(const std::function<void(json&)>& edit) {
        // Index 1 is the version document. The edited dump replaces what the mirror serves at that
        // path for later fetches.
        const std::string url = document_urls()[1];
        json version = served(url);
        edit(version);
        mirror_->put(path_of(url), version.dump());
    }

    // Stops the mirror: its port refuses connections from now on.
    void go_offline() {
        server_.reset();
        mirror_.reset();
    }

    // Members are constructed in declaration order, so the certificate authority exists before the
    // server and the server before the mirror that takes it.
    standins::TestCertificateAuthority ca_;
    std::unique_ptr<standins::StandinServer> server_ =
        std::make_unique<standins::StandinServer>(ca_);
    std::unique_ptr<standins::GameMirror> mirror_ =
        std::make_unique<standins::GameMirror>(*server_);
    standins::SampleGame game_;
    // The client is left empty until SetUp builds it.
    std::optional<HttpClient> client_;
    Modpack modpack_;
    // Gives each test a fresh, empty game folder.
    testing_support::TempFolder folder_;
};

TEST_F(GameMetadataTest, OnlineKeepsEveryDocumentThenOfflineReadsTheCopies) {
    const auto online = fetch();
    ASSERT_TRUE(online.metadata.has_value()) << online.stderr_text;
    EXPECT_EQ(online.stderr_text, "");
    // This is the exact sequence of percents reported during a full online fetch.
    EXPECT_EQ(online.percents, (std::vector<float>{0, 1, 3, 5, 7, 9}));
    const std::vector<std::string> urls = document_urls();
    // Each document is requested exactly once, in order.
    EXPECT_EQ(requested_urls(), urls);
    for (std::size_t n = 0; n < urls.size(); ++n) {
        SCOPED_TRACE(cache_files()[n]);
        // Each cache file holds the served body byte for byte.
        EXPECT_EQ(read_text(cache_files()[n]), game_.files.at(path_of(urls[n])));
    }

    const GameMetadata& metadata = *online.metadata;
    EXPECT_EQ(metadata.game_version.id, "1.21.1");
    EXPECT_EQ(metadata.fabric_profile.id, "fabric-loader-0.16.10-1.21.1");
    EXPECT_EQ(metadata.asset_index.objects.size(), 4u);
    ASSERT_TRUE(metadata.runtime.has_value());
    EXPECT_EQ(metadata.runtime->runtime_dir, game_dir() / "runtime/java-runtime-delta");
    ASSERT_TRUE(metadata.runtime->files.contains("bin/java"));
    EXPECT_TRUE(metadata.runtime->files.at("bin/java").executable);
    EXPECT_EQ(metadata.runtime->files.at("bin/javaw").type, "link");

    go_offline();
    const auto offline = fetch();
    ASSERT_TRUE(offline.metadata.has_value()) << offline.stderr_text;
    // Offline, the progress is the same as online, but each of the six documents logs one fallback
    // line.
    EXPECT_EQ(offline.percents, online.percents);
    EXPECT_EQ(offline.metadata->asset_index.objects.size(), 4u);
    EXPECT_EQ(offline.metadata->runtime->files.size(), metadata.runtime->files.size());
    const auto lines = lines_of(offline.stderr_text);
    ASSERT_EQ(lines.size(), urls.size()) << offline.stderr_text;
    for (std::size_t n = 0; n < urls.size(); ++n) {
        const std::string start = "[jeu] " + urls[n] + " injoignable (";
        const std::string end = "), copie locale utilisée";
        // The length check makes sure the reason inside the parentheses is not empty.
        EXPECT_TRUE(lines[n].starts_with(start) && lines[n].ends_with(end) &&
                    lines[n].size() > start.size() + end.size())
            << lines[n];
    }
}

TEST_F(GameMetadataTest, AnErrorStatusIsTheReasonForTheLocalCopy) {
    // The first fetch fills the cache; after that, only the manifest gets an error reply.
    ASSERT_TRUE(fetch().metadata.has_value());
    const std::string manifest = service("version-manifest");
    mirror_->script(path_of(manifest), {{.status = 503}});
    const auto run = fetch();
    ASSERT_TRUE(run.metadata.has_value());
    // The HTTP status and its reason phrase become the logged cause. The other documents still
    // come from the mirror, so the log has a single line.
    EXPECT_EQ(run.stderr_text, "[jeu] " + manifest +
                                   " injoignable (HTTP 503 Service Unavailable), copie locale "
                                   "utilisée\n");
}

// With no cache and no mirror, the fetch fails at the manifest with a non-empty reason after " :
// ". It stops after two progress reports and creates no cache folder.
TEST_F(GameMetadataTest, FirstInstallOfflineNamesTheManifest) {
    const std::string manifest = service("version-manifest");
    go_offline();
    const auto run = fetch();
    ASSERT_FALSE(run.metadata.has_value());
    EXPECT_EQ(run.metadata.error(), failure(metadata_unreachable));
    const auto lines = lines_of(run.stderr_text);
    ASSERT_EQ(lines.size(), 1u) << run.stderr_text;
    EXPECT_TRUE(lines[0].starts_with("[jeu] " + manifest + " : ")) << lines[0];
    EXPECT_GT(lines[0].size(), ("[jeu] " + manifest + " : ").size());
    EXPECT_EQ(run.percents, (std::vector<float>{0, 1}));
    EXPECT_FALSE(fs::exists(game_dir() / "cache"));
}

// A fresh body that does not parse is an error with no fallback, and the good cache copy is left
// as it was. A cached copy that does not parse fails after its fallback line.
TEST_F(GameMetadataTest, DocumentsThatDoNotParseFail) {
    ASSERT_TRUE(fetch().metadata.has_value());
    const std::string manifest = service("version-manifest");
    const fs::path cache = cache_files()[0];
    const std::string good_copy = read_text(cache);

    // A fresh body is read first and the cache is not consulted; it keeps its content.
    mirror_->script(path_of(manifest), {{.status = 200, .body = R"({"versions": 12})"}});
    auto run = fetch();
    ASSERT_FALSE(run.metadata.has_value());
    EXPECT_EQ(run.metadata.error(), failure(metadata_unreachable));
    auto lines = lines_of(run.stderr_text);
    ASSERT_EQ(lines.size(), 1u) << run.stderr_text;
    EXPECT_TRUE(lines[0].starts_with("[jeu] " + manifest + " : ")) << lines[0];
    EXPECT_EQ(read_text(cache), good_copy);

    // A cached copy that does not parse.
    write_text(cache, "{\"versions\": [");
    mirror_->script(path_of(manifest), {{.status = 500}});
    run = fetch();
    ASSERT_FALSE(run.metadata.has_value());
    EXPECT_EQ(run.metadata.error(), failure(metadata_unreachable));
    lines = lines_of(run.stderr_text);
    ASSERT_EQ(lines.size(), 2u) << run.stderr_text;
    EXPECT_EQ(lines[0], "[jeu] " + manifest +
                            " injoignable (HTTP 500 Internal Server Error), copie locale utilisée");
    EXPECT_TRUE(lines[1].starts_with("[jeu] copie locale de " + manifest + " : ")) << lines[1];
}

// An unknown version is caught from the manifest alone, so no other document is requested.
TEST_F(GameMetadataTest, UnknownVersionFailsBeforeAnyOtherRequest) {
    modpack_.minecraft_version = "1.99";
    const auto run = fetch();
    ASSERT_FALSE(run.metadata.has_value());
    EXPECT_EQ(run.metadata.error(), failure("Minecraft 1.99 est introuvable chez Mojang."));
    EXPECT_EQ(run.stderr_text, "[jeu] version absente du catalogue : 1.99\n");
    EXPECT_EQ(requested_urls(), std::vector<std::string>{service("version-manifest")});
}

// documents_fetched is the length of the prefix of the six URLs requested before the refusal, and
// percents is the progress expected up to that point.
struct IncompleteCase {
    const char* name;
    std::function<void(json&)> edit;
    std::string field;
    std::size_t documents_fetched; // of the six, in order
    std::vector<float> percents;
};

// Unsafe version ids, asset index ids and runtime components (paths with "..", or "." and ".." on
// their own) are refused with the same "champ absent" line as a missing field. The version file is
// fetched but not cached beyond what is checked.
TEST_F(GameMetadataTest, IncompleteVersionFilesAreRefused) {
    const std::vector<IncompleteCase> cases = {
        {"no downloads.client",
         [](json& v) { v["downloads"].erase("client"); },
         "downloads.client",
         4,
         {0, 1, 3, 5, 7}},
        {"no assetIndex", [](json& v) { v.erase("assetIndex"); }, "assetIndex", 3, {0, 1, 3, 5}},
        {"null javaVersion",
         [](json& v) { v["javaVersion"] = nullptr; },
         "javaVersion",
         4,
         {0, 1, 3, 5, 7}},
        {"unsafe version id", [](json& v) { v["id"] = "../../1.21.1"; }, "id", 2, {0, 1}},
        {"version id \"..\"", [](json& v) { v["id"] = ".."; }, "id", 2, {0, 1}},
        {"version id \".\"", [](json& v) { v["id"] = "."; }, "id", 2, {0, 1}},
        {"no version id", [](json& v) { v.erase("id"); }, "id", 2, {0, 1}},
        {"unsafe asset index id",
         [](json& v) { v["assetIndex"]["id"] = "../17"; },
         "assetIndex.id",
         3,
         {0, 1, 3, 5}},
        {"asset index id \"..\"",
         [](json& v) { v["assetIndex"]["id"] = ".."; },
         "assetIndex.id",
         3,
         {0, 1, 3, 5}},
        {"asset index id \".\"",
         [](json& v) { v["assetIndex"]["id"] = "."; },
         "assetIndex.id",
         3,
         {0, 1, 3, 5}},
        {"unsafe runtime component",
         [](json& v) { v["javaVersion"]["component"] = "../../java-runtime-delta"; },
         "javaVersion.component",
         4,
         {0, 1, 3, 5, 7}},
        {"runtime component \"..\"",
         [](json& v) { v["javaVersion"]["component"] = ".."; },
         "javaVersion.component",
         4,
         {0, 1, 3, 5, 7}},
        {"runtime component \".\"",
         [](json& v) { v["javaVersion"]["component"] = "."; },
         "javaVersion.component",
         4,
         {0, 1, 3, 5, 7}},
    };
    const std::vector<std::string> urls = document_urls();
    for (const IncompleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        serve_version_file(c.edit);
        // Clears the request log so only this case's fetch is compared.
        mirror_->clear_requests();
        const auto run = fetch();
        ASSERT_FALSE(run.metadata.has_value());
        EXPECT_EQ(run.metadata.error(), failure(incomplete));
        EXPECT_EQ(run.stderr_text, "[jeu] champ absent : " + c.field + "\n");
        EXPECT_EQ(requested_urls(),
                  std::vector<std::string>(urls.begin(), urls.begin() + c.documents_fetched));
        EXPECT_EQ(run.percents, c.percents);
    }
}

// With a Java path set, the runtime is skipped: a version file without javaVersion is accepted,
// the runtime index is neither requested nor cached, and metadata has no runtime.
TEST_F(GameMetadataTest, JavaPathSkipsTheRuntime) {
    serve_version_file([](json& v) { v.erase("javaVersion"); });
    Settings settings;
    settings.java_path = "/usr/lib/jvm/bin/java";
    const auto run = fetch(settings);
    ASSERT_TRUE(run.metadata.has_value()) << run.stderr_text;
    EXPECT_FALSE(run.metadata->runtime.has_value());
    EXPECT_EQ(run.percents, (std::vector<float>{0, 1, 3, 5, 7}));
    const std::vector<std::string> urls = document_urls();
    EXPECT_EQ(requested_urls(), std::vector<std::string>(urls.begin(), urls.begin() + 4));
    EXPECT_FALSE(fs::exists(cache_files()[4]));
}

TEST_F(GameMetadataTest, RuntimeMissingForThePlatform) {
    struct Case {
        const char* component;
        const OsDescription& os;
        std::string cause;
    };
    // Each case gives a component, a platform and the logged cause naming both; the error message
    // shown to the user is the same in all three.
    const std::vector<Case> cases = {
        {"java-runtime-delta", windows_x64(), "runtime java-runtime-delta absent pour windows-x64"},
        {"jre-legacy", this_os(), "runtime jre-legacy absent pour linux"},
        {"java-runtime-epsilon", this_os(), "runtime java-runtime-epsilon absent pour linux"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        serve_version_file([&c](json& v) { v["javaVersion"]["component"] = c.component; });
        const auto run = fetch({}, c.os);
        ASSERT_FALSE(run.metadata.has_value());
        EXPECT_EQ(run.metadata.error(), failure("Java n'est pas disponible pour ce système."));
        EXPECT_EQ(run.stderr_text, "[jeu] " + c.cause + "\n");
    }
}

} // namespace
} // namespace qv::game
