#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/files.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "download/file_check.hpp"
#include "download/part_file.hpp"
#include "game/game_layout.hpp"
#include "install/download_plan.hpp"
#include "install/game_metadata.hpp"
#include "install/install_marker.hpp"
#include "install/install_pipeline.hpp"
#include "install/resource_pack.hpp"
#include "install/temporary_files.hpp"
#include "standins/community_api.hpp"
#include "standins/game_mirror.hpp"
#include "standins/sample_game.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"
#include "support/test_rerun.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::write_text;

constexpr std::string_view sodium_jar = "PK sodium jar bytes";

// The modpack every test installs: one mod, which the community API serves under its SHA-256,
// and one config file.
Modpack sample_modpack(std::string minecraft_version, std::string fabric_loader_version) {
    Modpack modpack;
    modpack.version = "2.1.0";
    modpack.revision = 7;
    // The versions are parameters because the child process of the killed-install test takes them
    // from its environment rather than from a fixture's game_.
    modpack.minecraft_version = std::move(minecraft_version);
    modpack.fabric_loader_version = std::move(fabric_loader_version);
    modpack.mods = {{.id = "sodium",
                     .name = "Sodium",
                     .version = "0.6.0",
                     .file = "sodium-0.6.jar",
                     .sha256 = sha256_hex(sodium_jar),
                     .size = sodium_jar.size()}};
    modpack.configs = {{.path = "sodium/options.json", .content = "{}\n", .force = false}};
    return modpack;
}

// What the child process of the killed-install test reads: the parent's game folder and
// services.
constexpr const char* child_game_dir = "QV_TEST_INSTALL_GAME_DIR";
// The parent sets these names in start_current_test_again's environment and install_until_killed
// reads them back with getenv.
constexpr const char* child_api_base = "QV_TEST_INSTALL_API_BASE";
constexpr const char* child_minecraft_version = "QV_TEST_INSTALL_MINECRAFT_VERSION";
constexpr const char* child_fabric_version = "QV_TEST_INSTALL_FABRIC_VERSION";

// The whole install against the publisher's mirror and the community API, both on loopback.
class InstallPipeline : public ::testing::Test {
  protected:
    // Order matters here: the servers must run before make_sample_game, whose URLs embed the
    // mirror's base URL, and the CA must be trusted before build_http_client, which is why client_
    // is an optional filled in late.
    void SetUp() override {
        // The child process of the killed-install test uses its parent's services.
        if (testing_support::in_rerun()) {
            // In the child, no server is started, no game is published and client_ stays empty;
            // install_until_killed builds what it needs.
            return;
        }
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        mirror_server_.start();
        api_server_.start();
        game_ = standins::make_sample_game({.mirror_base = mirror_server_.base_url()});
        mirror_.put_all(game_.files);
        standins::apply_service_environment(game_);
        client_ = build_http_client();
        // The API accepts token_, the same token every install sends as its access token.
        api_.accept_session(token_, "uuid", "Joueur");
        api_.publish_resource_pack("PK sample pack");
        // This is the mod file the modpack names; the API serves it under its SHA-256.
        api_.add_mod_file(std::string(sodium_jar));
        modpack_ = sample_modpack(game_.minecraft_version, game_.fabric_loader_version);
    }

    void TearDown() override {
        api_server_.stop();
        mirror_server_.stop();
    }

    // The child process of the killed-install test: an install into its parent's game folder
    // from its parent's services, until the parent kills it.
    void install_until_killed() {
        // SetUp returned early in the child, so the client is built here.
        client_ = build_http_client();
        modpack_ =
            sample_modpack(std::getenv(child_minecraft_version), std::getenv(child_fabric_version));
        ProgressReporter quiet([](const ProgressReport&) {});
        // The parent sends SIGKILL once the asset's .part file shows up, so this call is expected
        // never to return.
        const auto files = install_game_files({.game_dir = std::getenv(child_game_dir),
                                               .client = *client_,
                                               .progress = quiet,
                                               .settings = {},
                                               .modpack = modpack_,
                                               .api_base = std::getenv(child_api_base),
                                               .access_token = token_});
        // Reaching this line means the install ended by itself; the parent then sees the child
        // exit on its own and prints the child's output.
        ADD_FAILURE() << "the install was not killed; it "
                      << (files ? "succeeded" : "failed: " + files.error().message);
    }

    // The outcome of one install: its result, every progress report in order, and everything
    // written to stderr while it ran.
    struct Run {
        Result<GameFiles> files;
        std::vector<ProgressReport> reports;
        std::string console;
    };

    Run install(const Settings& settings = {}) {
        std::vector<ProgressReport> reports;
        // The lambda captures reports by reference; reports lives until the return below, which
        // moves it into the Run.
        ProgressReporter progress(
            [&reports](const ProgressReport& report) { reports.push_back(report); });
        ::testing::internal::CaptureStderr();
        auto files = install_game_files({.game_dir = game_dir(),
                                         .client = *client_,
                                         .progress = progress,
                                         .settings = settings,
                                         .modpack = modpack_,
                                         .api_base = api_server_.base_url(),
                                         .access_token = token_});
        return {std::move(files), std::move(reports), ::testing::internal::GetCapturedStderr()};
    }

    // The plan of the sample game, as the install makes it.
    DownloadPlan plan() {
        // Metadata is fetched with reports ignored and default settings, as an install with no
        // settings would fetch it.
        ProgressReporter quiet([](const ProgressReport&) {});
        auto metadata = fetch_game_metadata(*client_, quiet, game_dir(), {}, modpack_);
        EXPECT_TRUE(metadata);
        const std::string assets = service_address("assets", build::assets_url);
        // The same inputs install() passes, so the plan's destinations, classpath and logging can
        // be compared with the install's result.
        auto planned = plan_downloads({.game_dir = game_dir(),
                                       .game_version = metadata->game_version,
                                       .fabric_profile = metadata->fabric_profile,
                                       .asset_index = metadata->asset_index,
                                       .runtime = &*metadata->runtime,
                                       .modpack = modpack_,
                                       .api_base = api_server_.base_url(),
                                       .access_token = token_,
                                       .assets_base = assets});
        EXPECT_TRUE(planned);
        return *std::move(planned);
    }

    std::size_t mod_requests() const {
        const auto received = api_.requests();
        return std::ranges::count_if(received, [](const auto& request) {
            return request.target.starts_with("/modpack/files/");
        });
    }

    // The game folder, with nothing but the folder "outside" beside it.
    fs::path game_dir() const { return folder_.path() / "game"; }
    // A sibling of the game folder; the tests keep a sentinel file there to prove that nothing
    // reaches it.
    fs::path outside() const { return folder_.path() / "outside"; }

    // Serves the sample game's document at `path` with an edit.
    void edit_document(const std::string& path, const std::function<void(json&)>& edit) {
        // Starts from the sample game's original bytes, not the mirror's current copy, so a second
        // edit of the same path replaces the first instead of stacking on it.
        json document = parse_json_strict(game_.files.at(path)).value();
        edit(document);
        mirror_.put(path, dump_pretty(document));
    }

    std::string version_file() const { return "/v1/packages/" + game_.minecraft_version + ".json"; }
    std::string runtime_manifest() const {
        return "/v1/packages/" + game_.java_component + ".json";
    }
    std::string fabric_profile() const {
        return "/fabric-meta/v2/versions/loader/" + game_.minecraft_version + "/" +
               game_.fabric_loader_version + "/profile/json";
    }
    static std::string asset_index() { return "/v1/packages/indexes/17.json"; }

    // A runtime manifest entry for a plain file served by the mirror.
    json runtime_file(const std::string& bytes) {
        // The bytes are served under their own SHA-1, so different contents get different paths,
        // and the entry declares that SHA-1 and size for the install to verify.
        const std::string path = "/extra/" + sha1_hex(bytes);
        mirror_.put(path, bytes);
        return {{"downloads",
                 {{"raw",
                   {{"sha1", sha1_hex(bytes)},
                    {"size", bytes.size()},
                    {"url", mirror_server_.base_url() + path}}}}},
                {"executable", false},
                {"type", "file"}};
    }

    standins::TestCertificateAuthority ca_;
    standins::StandinServer mirror_server_{ca_};
    standins::GameMirror mirror_{mirror_server_};
    standins::StandinServer api_server_{ca_};
    standins::CommunityApiStandin api_{api_server_};
    standins::SampleGame game_;
    testing_support::TempFolder folder_;
    std::optional<HttpClient> client_; // made once the CA is trusted
    Modpack modpack_;
    std::string token_ = "minecraft-access-token";
};

// SHA-256 when the job asks for it, SHA-1 otherwise; callers skip jobs whose kind is none.
std::string digest_of(const fs::path& file, ExpectedHash::Kind kind) {
    const std::string bytes = read_text(file);
    return kind == ExpectedHash::Kind::sha256 ? sha256_hex(bytes) : sha1_hex(bytes);
}

// What a killed atomic write leaves beside `target`, named as write_file_atomic names it.
fs::path atomic_write_leftover(const fs::path& target) {
    // For instance/options.txt, the leftover is instance/.options.txt.tmp-… in the same folder.
    return target.parent_path() / ("." + target.filename().string() + ".tmp-4242-7-3141592653");
}

// The files under `folder` named like one of the install's temporary files, links not followed.
std::vector<std::string> temporary_files_under(const fs::path& folder) {
    std::vector<std::string> found;
    // By default the iterator does not descend into directory links, so files reached only through
    // a link are never reported.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Three shapes count: whatever is_atomic_write_temporary accepts, download .part files and
        // link temporaries ending in .link-tmp.
        if (is_atomic_write_temporary(name) || name.ends_with(".part") ||
            name.ends_with(".link-tmp")) {
            // Relative to the folder, so a failed check prints short paths.
            found.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    return found;
}

// symlink_status makes a dangling link count as present, and the error_code overload turns a
// missing parent folder into false instead of an exception.
bool is_there(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// popen runs the program through the shell. fgets stops at a newline or after 255 characters, so a
// longer line arrives over several reads and is joined here. A failed popen gives an empty string.
std::string standard_output_of(const fs::path& program) {
    std::string output;
    if (FILE* pipe = ::popen(program.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            output += buffer.data();
        }
        ::pclose(pipe);
    }
    return output;
}

TEST_F(InstallPipeline, AFreshInstallLeavesExactlyThePlannedTreeAndARunnableJava) {
    const Run run = install();
    ASSERT_TRUE(run.files) << run.files.error().message << "\n" << run.console;

    // Rebuilt after the install, from the same served documents, so its destinations are the files
    // the install had to write.
    const DownloadPlan planned = plan();
    std::size_t files = 0;
    for (const DownloadGroup& group : planned.groups) {
        for (const DownloadJob& job : group.jobs) {
            SCOPED_TRACE(job.destination.string());
            // Each planned destination must be a regular file. When the job has a hash, the file's
            // digest must match it, and no .part file may remain beside it.
            ASSERT_TRUE(fs::is_regular_file(job.destination));
            if (job.expected_hash.kind != ExpectedHash::Kind::none) {
                EXPECT_TRUE(same_digest(digest_of(job.destination, job.expected_hash.kind),
                                        job.expected_hash.hex));
            }
            EXPECT_FALSE(fs::exists(job.destination.string() + ".part"));
            ++files;
        }
    }
    // Guards against passing vacuously on an empty plan.
    EXPECT_GT(files, 10U);

    // Revision 7 and version 2.1.0 come from sample_modpack.
    EXPECT_EQ(read_text(game_dir() / "installed.json"),
              "{\n  \"revision\": 7,\n  \"version\": \"2.1.0\",\n  \"minecraftVersion\": \"" +
                  game_.minecraft_version + "\"\n}");
    EXPECT_EQ(read_text(game_dir() / "instance" / "options.txt"),
              "resourcePacks:[\"file/quorvel.zip\"]\n");
    EXPECT_EQ(read_text(game_dir() / "instance" / "config" / "sodium" / "options.json"), "{}\n");
    for (const char* folder : {"java", "jna", "lwjgl", "netty"}) {
        EXPECT_TRUE(fs::is_directory(run.files->natives_dir / folder)) << folder;
    }

    const GameFiles& result = *run.files;
    EXPECT_EQ(result.java_executable,
              game_dir() / "runtime" / game_.java_component / "bin" / "java");
    // Running the installed java proves the file was written as an executable; the sample
    // runtime's java prints java_version_line.
    EXPECT_EQ(standard_output_of(result.java_executable),
              std::string(standins::java_version_line) + "\n");
    EXPECT_EQ(result.classpath, planned.classpath);
    EXPECT_EQ(result.logging, planned.logging);
    EXPECT_EQ(result.version_id,
              "fabric-loader-" + game_.fabric_loader_version + "-" + game_.minecraft_version);

    // The bar: the metadata stages, the four checks, the bytes, then the finalisation.
    std::vector<float> stages;
    // Collapses runs of equal percents into stages: reports at 1, 1, 3, 3, 5 give 1, 3, 5.
    for (const ProgressReport& report : run.reports) {
        if (stages.empty() || stages.back() != report.percent) {
            stages.push_back(report.percent);
        }
    }
    // Sorted stages mean the bar never moves backwards.
    EXPECT_TRUE(std::ranges::is_sorted(stages));
    for (float expected :
         {1.0F, 3.0F, 5.0F, 7.0F, 9.0F, 10.5F, 12.0F, 13.5F, 15.0F, 90.0F, 93.0F, 96.0F}) {
        EXPECT_NE(std::ranges::find(stages, expected), stages.end()) << expected;
    }
    EXPECT_EQ(run.reports.front().label, "Vérification du jeu");
    EXPECT_EQ(run.reports.back().label, "Finalisation");
    // A finished install leaves no install marker behind.
    EXPECT_FALSE(is_there(install_marker_path(game_dir())));
}

TEST_F(InstallPipeline, ASecondInstallFetchesOnlyTheMetadata) {
    ASSERT_TRUE(install().files);
    // From here on only the second install's requests are counted.
    mirror_.clear_requests();
    const std::size_t mods_before = mod_requests();

    const Run again = install();
    ASSERT_TRUE(again.files) << again.console;
    const auto paths = mirror_.requested_paths();
    // Everything the first install downloaded is already on disk and checked, so only documents
    // are fetched again.
    EXPECT_EQ(paths.size(), 6U); // the six metadata documents
    for (const std::string& path : paths) {
        EXPECT_TRUE(path.ends_with(".json") || path.ends_with("/profile/json")) << path;
    }
    EXPECT_EQ(mod_requests(), mods_before);
    // Nothing to download: the percent stays at 15 until the finalisation.
    for (const ProgressReport& report : again.reports) {
        EXPECT_TRUE(report.label == "Vérification du jeu" || report.label == "Finalisation")
            << report.label;
    }
}

TEST_F(InstallPipeline, OfflineWithItsCachesAnInstalledGameStaysPlayable) {
    ASSERT_TRUE(install().files);
    const std::string before = read_text(game_dir() / "instance" / "options.txt");
    // With both servers down, every fetch and the resource pack stage fail.
    mirror_server_.stop();
    api_server_.stop();

    const Run offline = install();
    ASSERT_TRUE(offline.files) << offline.files.error().message << "\n" << offline.console;
    std::size_t cached = 0;
    // The search resumes one character past each hit, so each occurrence is counted once.
    for (std::size_t at = offline.console.find("copie locale utilisée"); at != std::string::npos;
         at = offline.console.find("copie locale utilisée", at + 1)) {
        ++cached;
    }
    // One cached copy for each of the six documents that the second-install test sees fetched.
    EXPECT_EQ(cached, 6U) << offline.console;
    // The resource pack stage gives up silently and leaves options.txt alone.
    EXPECT_EQ(offline.console.find("[resourcepack]"), std::string::npos) << offline.console;
    EXPECT_EQ(read_text(game_dir() / "instance" / "options.txt"), before);
}

TEST_F(InstallPipeline, AJavaPathSkipsTheRuntime) {
    Settings settings;
    // With a Java path set, the install uses that path as is and plans no runtime.
    settings.java_path = "/opt/java/bin/java";
    const Run run = install(settings);
    ASSERT_TRUE(run.files) << run.console;
    EXPECT_EQ(run.files->java_executable, fs::path("/opt/java/bin/java"));
    EXPECT_FALSE(fs::exists(game_dir() / "runtime"));
    for (const std::string& path : mirror_.requested_paths()) {
        EXPECT_EQ(path.find("runtime"), std::string::npos) << path;
    }
    std::vector<float> percents;
    for (const ProgressReport& report : run.reports) {
        percents.push_back(report.percent);
    }
    // No report at 9 percent, and the report right after the first one at 7 is at 10.5: the
    // runtime stage is left out of the bar.
    EXPECT_EQ(std::ranges::find(percents, 9.0F), percents.end());
    const auto seven = std::ranges::find(percents, 7.0F);
    ASSERT_NE(seven, percents.end());
    EXPECT_EQ(*std::next(seven), 10.5F);
}

// Every entry of the game folder, links left unfollowed.
std::vector<fs::path> tree_of(const fs::path& folder) {
    // The error_code form gives an empty list for a missing folder and stops at the first error
    // instead of throwing; directory links are not followed.
    std::vector<fs::path> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        entries.push_back(it->path());
    }
    return entries;
}

// Nothing beside the game folder but "outside" and its one untouched file, and no link in the
// game folder that leads out of it.
void expect_nothing_outside(const fs::path& container, const fs::path& game) {
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(container)) {
        beside.push_back(entry.path().filename().string());
    }
    std::ranges::sort(beside);
    // Exactly two entries beside each other: an install that created anything next to the game
    // folder fails here.
    EXPECT_EQ(beside, (std::vector<std::string>{"game", "outside"}));
    const auto outside = tree_of(container / "outside");
    // The sentinel must be the only entry under outside, and its text unchanged.
    ASSERT_EQ(outside.size(), 1U);
    EXPECT_EQ(read_text(container / "outside" / "sentinel"), "intact");
    // Both sides are made canonical, so a temporary folder reached through a link still compares
    // equal.
    const fs::path real_game = fs::canonical(game);
    for (const fs::path& entry : tree_of(game)) {
        if (fs::is_symlink(fs::symlink_status(entry))) {
            std::error_code error;
            // weakly_canonical resolves the link even if its target does not exist. A target
            // resolving to the container's outside folder gives the relative path ../outside,
            // whose first part is .., so the check fails.
            const fs::path target = fs::weakly_canonical(entry, error);
            const fs::path relative = target.lexically_relative(real_game);
            EXPECT_TRUE(!relative.empty() && *relative.begin() != "..")
                << entry << " -> " << target;
        }
    }
}

// Each place where the publisher's documents or the modpack name a path, with a value that would
// lead out of the game folder.
TEST_F(InstallPipeline, DownloadedNamesNeverLeadOutOfTheGameFolder) {
    // The three messages expected: one for unusable metadata, one for a bad file path, one for a
    // rejected modpack.
    const std::string incomplete = "Les informations de Minecraft reçues sont incomplètes.";
    const std::string invalid_path = "Un fichier du jeu a un chemin invalide.";
    const std::string invalid_modpack = "Le modpack reçu du serveur est invalide.";
    // Wraps an edit of the version document into an action that runs later, once the case's
    // folders have been reset.
    const auto version = [this](const std::function<void(json&)>& edit) {
        return [this, edit] { edit_document(version_file(), edit); };
    };
    // Same as above for the runtime manifest, handing the edit only its files object.
    const auto runtime = [this](std::function<void(json&)> edit) {
        return [this, edit] {
            edit_document(runtime_manifest(), [&](json& manifest) { edit(manifest["files"]); });
        };
    };
    struct Case {
        const char* place;
        std::function<void()> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"runtime component \"..\"", version([](json& v) { v["javaVersion"]["component"] = ".."; }),
         incomplete},
        {"runtime component \".\"", version([](json& v) { v["javaVersion"]["component"] = "."; }),
         incomplete},
        {"version id", version([](json& v) { v["id"] = ".."; }), incomplete},
        {"asset index id", version([](json& v) { v["assetIndex"]["id"] = ".."; }), incomplete},
        {"asset object hash",
         [this] {
             edit_document(asset_index(), [](json& index) {
                 // The asset hash doubles as a path under the objects folder, so a hash that
                 // climbs up names a file outside.
                 index["objects"]["x"] = {{"hash", "../../../../outside/x"}, {"size", 1}};
             });
         },
         incomplete},
        {"runtime file",
         runtime([this](json& files) { files["../../../outside/x"] = runtime_file("dehors"); }),
         invalid_path},
        {"runtime folder", runtime([](json& files) {
             files["../../../outside/d"] = {{"type", "directory"}};
         }),
         invalid_path},
        {"runtime link path", runtime([](json& files) {
             files["../../../outside/l"] = {{"type", "link"}, {"target", "bin/java"}};
         }),
         invalid_path},
        {"runtime link target", runtime([](json& files) {
             files["bin/x"] = {{"type", "link"}, {"target", "../../../../outside"}};
         }),
         invalid_path},
        {"chained runtime links", runtime([this](json& files) {
             // Alone, a stays inside: from d1/d2/d3, ../../../z is z at the runtime root.
             files["d1/d2/d3/a"] = {{"type", "link"}, {"target", "../../../z"}};
             // Read as text, B's target stays inside (a/.. cancels, then three .. reach the
             // runtime root). Through the link a, though, a/.. is the runtime root itself, and
             // three more .. climb through runtime and the game folder to the container, so B
             // leads to container/escape.
             files["d1/d2/d3/B"] = {{"type", "link"}, {"target", "a/../../../../escape"}};
             // The file and folder would then be written through B, outside the game folder.
             files["d1/d2/d3/B/file"] = runtime_file("par le lien");
             files["d1/d2/d3/B/folder"] = {{"type", "directory"}};
         }),
         invalid_path},
        {"runtime file below a link",
         runtime([this](json& files) { files["bin/javaw/x"] = runtime_file("sous le lien"); }),
         invalid_path},
        {"library path", version([](json& v) {
             // The artifact path is used as given, below the libraries folder.
             v["libraries"][0]["downloads"]["artifact"]["path"] = "../../outside/evil.jar";
         }),
         invalid_path},
        {"library name",
         [this] {
             edit_document(fabric_profile(), [](json& profile) {
                 // The version part of the coordinate climbs out of the libraries folder.
                 profile["libraries"][0]["name"] = "org.ow2.asm:asm:../../../../../outside";
             });
         },
         invalid_path},
        {"library extension",
         [this] {
             edit_document(fabric_profile(), [](json& profile) {
                 // Here the escape sits in the part after @.
                 profile["libraries"][0]["name"] = "org.ow2.asm:asm:9.7.1:c@/../../../../../../x";
             });
         },
         invalid_path},
        {"log configuration id",
         version([](json& v) { v["logging"]["client"]["file"]["id"] = "../../../outside/l.xml"; }),
         invalid_path},
        {"mod file", [this] { modpack_.mods[0].file = "../../../outside/x.jar"; }, invalid_modpack},
        {"configuration file", [this] { modpack_.configs[0].path = "../../../../outside/x.json"; },
         invalid_modpack},
        {"game version of the modpack", [this] { modpack_.minecraft_version = ".."; },
         invalid_modpack},
        {"Fabric loader version", [this] { modpack_.fabric_loader_version = ".."; },
         invalid_modpack},
    };
    // Kept so that each case starts from the unedited modpack.
    const Modpack sample = modpack_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // Each case starts from an empty game folder, a fresh sentinel, the unedited mirror
        // documents and modpack, then applies its one edit.
        fs::remove_all(game_dir());
        fs::create_directories(game_dir());
        fs::remove_all(outside());
        testing_support::write_text(outside() / "sentinel", "intact");
        mirror_.put_all(game_.files);
        modpack_ = sample;
        c.edit();

        ::testing::internal::CaptureStderr();
        // The validator's log is captured and dropped. Only a valid modpack goes on to install();
        // an invalid one's error takes the place of the install result, so the same checks apply
        // to every case.
        const auto valid = validate_modpack(modpack_);
        ::testing::internal::GetCapturedStderr();
        const Result<GameFiles> files =
            valid ? install().files : Result<GameFiles>(tl::unexpected(valid.error()));

        // Every case must fail, with its own message, and leave nothing beside the game folder and
        // no link leading out of it.
        ASSERT_FALSE(files.has_value());
        EXPECT_EQ(files.error().message, c.message);
        expect_nothing_outside(folder_.path(), game_dir());
    }
}

// A link out of the game folder that an earlier install left where this one puts a folder and a
// file: it is replaced by a real folder, never written through.
TEST_F(InstallPipeline, ALinkLeftOnDiskIsNeverWrittenThrough) {
    testing_support::write_text(outside() / "sentinel", "intact");
    const fs::path runtime = game_dir() / "runtime" / game_.java_component;
    // What an earlier install could leave: d/B a link to the outside folder, release a link to the
    // sentinel file.
    fs::create_directories(runtime / "d");
    fs::create_symlink(outside(), runtime / "d" / "B");
    fs::create_symlink(outside() / "sentinel", runtime / "release");
    // The manifest now puts a file and a folder below d/B, where writing through the link would
    // reach outside.
    edit_document(runtime_manifest(), [this](json& manifest) {
        manifest["files"]["d/B/file"] = runtime_file("dans le dossier");
        manifest["files"]["d/B/folder"] = {{"type", "directory"}};
    });

    const Run run = install();

    ASSERT_TRUE(run.files) << run.files.error().message << "\n" << run.console;
    expect_nothing_outside(folder_.path(), game_dir());
    // The link at d/B is replaced by a real folder that holds the file and the folder.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(runtime / "d" / "B")));
    EXPECT_EQ(read_text(runtime / "d" / "B" / "file"), "dans le dossier");
    EXPECT_TRUE(fs::is_directory(runtime / "d" / "B" / "folder"));
    // release is no longer a link, and the sentinel's text is still intact, as checked above.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(runtime / "release")));
}

TEST_F(InstallPipeline, TheNextInstallRemovesOurTemporaryFilesAndNoneOfThePlayers) {
    ASSERT_TRUE(install().files);
    const fs::path game = game_dir();
    const fs::path instance = instance_dir(game);
    const std::string version = game_.minecraft_version;
    // Nothing is downloaded again below: only the clean-up can remove these.
    std::set<fs::path> ours;
    // The .part path of every planned job counts as the install's own leftover.
    for (const DownloadGroup& group : plan().groups) {
        for (const DownloadJob& job : group.jobs) {
            ours.insert(download_part_path(job.destination));
        }
    }
    // Atomic-write leftovers beside eight files the install writes, including installed.json,
    // options.txt, the config file, the resource pack marker and a native library.
    for (const fs::path& target :
         {game / "installed.json", game / "cache" / "version_manifest.json",
          game / "versions" / version / (version + ".json"),
          game / "assets" / "indexes" / "17.json", instance / "options.txt",
          instance / "config" / "sodium" / "options.json", resource_pack_marker_path(game),
          natives_dir(game, version) / "lwjgl" / "liblwjgl.so"}) {
        ours.insert(atomic_write_leftover(target));
    }
    ours.insert(resource_pack_part_path(game));
    for (const fs::path& path : ours) {
        write_text(path, "leftover");
    }
    const fs::path link_leftover =
        link_temporary_path(game / "runtime" / game_.java_component / "bin" / "javaw");
    // A link temporary, created as a link pointing to java as the install would make it; the
    // clean-up must remove the link itself.
    fs::create_symlink("java", link_leftover);
    // Alike in name, but not made by the install, or not where the install writes.
    const std::vector<fs::path> players = {
        game / "notes.tmp",
        game / "download.part", // the root is any folder the player chose
        game / ".installed.json.tmp-a-b-c",
        game / "libraries" / ".a.jar.tmp-1-2",
        instance / "screenshot.png.part",
        instance / "config" / "notes.part",
        instance / "resourcepacks" / "pack.zip.part",
        instance / "saves" / "world.part",
        atomic_write_leftover(instance / "saves" / "world" / "level.dat"),
        instance / "screenshots" / ".shot.png.link-tmp",
    };
    for (const fs::path& path : players) {
        write_text(path, "the player's");
    }
    testing_support::TempFolder outside;
    // Reachable only through the libraries/linked directory link; the clean-up must not follow
    // that link.
    write_text(outside.path() / "lib.jar.part", "reached through a link");
    fs::create_directory_symlink(outside.path(), game / "libraries" / "linked");

    const Run again = install();
    ASSERT_TRUE(again.files) << again.console;

    for (const fs::path& path : ours) {
        EXPECT_FALSE(is_there(path)) << path;
    }
    EXPECT_FALSE(is_there(link_leftover));
    for (const fs::path& path : players) {
        EXPECT_TRUE(is_there(path)) << path;
    }
    EXPECT_TRUE(is_there(outside.path() / "lib.jar.part"));
    // The clean-up logs each leftover it removes, here the link temporary with its full path.
    EXPECT_THAT(again.console,
                testing::HasSubstr("[jeu] fichier temporaire d'une installation interrompue "
                                   "retiré : " +
                                   link_leftover.string() + "\n"));
}

// The child process installs from the mirror here, which sends bodies slowly; it is killed once
// a large asset object has started to arrive. The next install, of a game that no longer has that
// object (the publisher changed it meanwhile), finds the leftovers.
TEST_F(InstallPipeline, AKilledInstallLeavesNoTemporaryFileAfterTheNext) {
    // In the child process this test body is the install to be killed.
    if (testing_support::in_rerun()) {
        install_until_killed();
        return;
    }
    // The game without the large asset, served to the install that follows the killed one.
    const standins::SampleGame changed = game_;
    // Adds one asset of 1024 * 1024 bytes, taken below as the largest file the mirror serves.
    game_ = standins::make_sample_game({.mirror_base = mirror_server_.base_url(),
                                        .extra_assets = 1,
                                        .extra_asset_size = 1024 * 1024});
    mirror_.put_all(game_.files);
    const auto largest = std::ranges::max_element(
        game_.files, {}, [](const auto& file) { return file.second.size(); });
    // Asset objects are stored under their SHA-1, in a folder named by its first two hex digits.
    const std::string hash = sha1_hex(largest->second);
    const fs::path asset = game_dir() / "assets" / "objects" / hash.substr(0, 2) / hash;
    // Bodies are sent slowly, so the child is still downloading the large object when it is
    // caught.
    mirror_.set_body_pace(20ms);

    // Its own temporary folder, which goes with this test even though the child is killed.
    testing_support::TempFolder scratch;
    // TMPDIR points the child at scratch, and its output goes to output.txt so it can be printed
    // on failure.
    const auto child = testing_support::start_current_test_again(
        {},
        {{child_game_dir, game_dir().string()},
         {child_api_base, api_server_.base_url()},
         {child_minecraft_version, game_.minecraft_version},
         {child_fabric_version, game_.fabric_loader_version},
         {"TMPDIR", scratch.path().string()}},
        scratch.path() / "output.txt");
    ASSERT_TRUE(child);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    bool ended_alone = false;
    // Polls every millisecond until the object's .part file appears, the deadline passes or the
    // child exits on its own.
    while (!is_there(download_part_path(asset)) && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(*child, nullptr, WNOHANG) == *child) {
            ended_alone = true;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    if (!ended_alone) {
        ::kill(*child, SIGKILL);
        // A child killed by SIGKILL is reported as 128 plus the signal number, 137 where SIGKILL
        // is 9.
        EXPECT_EQ(testing_support::wait_for_child(*child), 128 + SIGKILL);
    }
    ASSERT_FALSE(ended_alone) << read_text(scratch.path() / "output.txt");
    ASSERT_TRUE(is_there(download_part_path(asset))) << read_text(scratch.path() / "output.txt");
    // The killed install never reached the end, so its marker is still on disk.
    EXPECT_TRUE(is_there(install_marker_path(game_dir())));
    mirror_.set_body_pace(0ms);
    game_ = changed;
    // The asset is no longer in the game, so the next install never downloads over its .part file;
    // only the clean-up can remove it.
    mirror_.put_all(game_.files);

    const Run next = install();

    ASSERT_TRUE(next.files) << next.files.error().message << "\n" << next.console;
    // No temporary file of any kind remains, and the marker is gone.
    EXPECT_THAT(temporary_files_under(game_dir()), testing::IsEmpty());
    EXPECT_FALSE(is_there(install_marker_path(game_dir())));
}

} // namespace
} // namespace qv::game
