#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "game/download_plan.hpp"
#include "game/file_check.hpp"
#include "game/game_metadata.hpp"
#include "game/install_pipeline.hpp"
#include "standins/community_api.hpp"
#include "standins/game_mirror.hpp"
#include "standins/sample_game.hpp"
#include "support/modpack_samples.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;

// The whole install against the publisher's mirror and the community API, both on loopback.
class InstallPipeline : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        mirror_server_.start();
        api_server_.start();
        // The sample game's documents name URLs under the mirror's base URL, and all of its files
        // are then stored on the mirror.
        game_ = standins::make_sample_game({.mirror_base = mirror_server_.base_url()});
        mirror_.put_all(game_.files);
        standins::apply_service_environment(game_);
        // The client is built only here, after the CA is trusted, which is why it is held in an
        // optional.
        client_ = build_http_client();
        // The API accepts this session token, the same one every install passes as access_token.
        api_.accept_session(token_, "uuid", "Joueur");
        api_.publish_resource_pack("PK sample pack");
        const auto manifest = testing_support::sample_manifest(7);
        modpack_.version = "2.1.0";
        modpack_.revision = 7;
        modpack_.minecraft_version = game_.minecraft_version;
        modpack_.fabric_loader_version = game_.fabric_loader_version;
        const std::string jar = "PK sodium jar bytes";
        // The hash comes from add_mod_file, so the entry matches the bytes that the API serves.
        // The size is that of the 19-byte jar text.
        modpack_.mods = {{.id = "sodium",
                          .name = "Sodium",
                          .version = "0.6.0",
                          .file = "sodium-0.6.jar",
                          .sha256 = api_.add_mod_file(jar),
                          .size = jar.size()}};
        modpack_.configs = {{.path = "sodium/options.json", .content = "{}\n", .force = false}};
    }

    void TearDown() override {
        api_server_.stop();
        mirror_server_.stop();
    }

    struct Run {
        Result<GameFiles> files;
        std::vector<ProgressReport> reports;
        std::string console;
    };

    // Stderr is captured for the whole install, and the reports keep their arrival order. Settings
    // default to an empty value.
    Run install(const Settings& settings = {}) {
        std::vector<ProgressReport> reports;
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
        ProgressReporter quiet([](const ProgressReport&) {});
        // Repeats the metadata stage with the same game folder and modpack as the install, so the
        // plan matches what the install made.
        auto metadata = fetch_game_metadata(*client_, quiet, game_dir(), {}, modpack_);
        EXPECT_TRUE(metadata);
        const std::string assets = service_address("assets", build::assets_url);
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

    // Counts every mod file request the API has received since the fixture started; the count is
    // never cleared.
    std::size_t mod_requests() const {
        const auto received = api_.requests();
        return std::ranges::count_if(received, [](const auto& request) {
            return request.target.starts_with("/modpack/files/");
        });
    }

    // The game folder, with nothing but the folder "outside" beside it.
    fs::path game_dir() const { return folder_.path() / "game"; }
    fs::path outside() const { return folder_.path() / "outside"; }

    // Serves the sample game's document at `path` with an edit.
    void edit_document(const std::string& path, const std::function<void(json&)>& edit) {
        // Only the document at `path` is replaced on the mirror. The others keep the sample game's
        // bytes.
        json document = parse_json_strict(game_.files.at(path)).value();
        edit(document);
        mirror_.put(path, dump_pretty(document));
    }

    // These four helpers give the mirror paths of the version file, the runtime manifest, the
    // Fabric profile and the asset index that the tests edit.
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
        // The bytes are stored under their own SHA-1, so distinct contents get distinct paths, and
        // the entry's sha1, size and url all describe what the mirror serves.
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

// Uses SHA-256 for that kind and SHA-1 otherwise; callers skip jobs whose kind is none.
std::string digest_of(const fs::path& file, ExpectedHash::Kind kind) {
    const std::string bytes = read_text(file);
    return kind == ExpectedHash::Kind::sha256 ? sha256_hex(bytes) : sha1_hex(bytes);
}

// Runs the program through popen and joins its standard output in chunks of up to 255 characters,
// newlines kept. If popen fails, the result is empty.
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

    const DownloadPlan planned = plan();
    std::size_t files = 0;
    for (const DownloadGroup& group : planned.groups) {
        for (const DownloadJob& job : group.jobs) {
            SCOPED_TRACE(job.destination.string());
            ASSERT_TRUE(fs::is_regular_file(job.destination));
            // Jobs with no expected hash are only checked for being a regular file.
            if (job.expected_hash.kind != ExpectedHash::Kind::none) {
                EXPECT_TRUE(same_digest(digest_of(job.destination, job.expected_hash.kind),
                                        job.expected_hash.hex));
            }
            // No ".part" file may be left next to a finished download.
            EXPECT_FALSE(fs::exists(job.destination.string() + ".part"));
            ++files;
        }
    }
    // More than 10 files means the loop checked a real tree, not an empty plan.
    EXPECT_GT(files, 10U);

    // The text is exact: two-space indent, keys in the order revision, version, minecraftVersion,
    // and no final newline.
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
    EXPECT_EQ(standard_output_of(result.java_executable),
              std::string(standins::java_version_line) + "\n");
    EXPECT_EQ(result.classpath, planned.classpath);
    EXPECT_EQ(result.logging, planned.logging);
    EXPECT_EQ(result.version_id,
              "fabric-loader-" + game_.fabric_loader_version + "-" + game_.minecraft_version);

    // The bar: the metadata stages, the four checks, the bytes, then the finalisation.
    std::vector<float> stages;
    // Consecutive equal percents are merged into one stage. A sorted result then means the bar
    // never went backward.
    for (const ProgressReport& report : run.reports) {
        if (stages.empty() || stages.back() != report.percent) {
            stages.push_back(report.percent);
        }
    }
    EXPECT_TRUE(std::ranges::is_sorted(stages));
    // Each milestone must appear somewhere. Other values between 15 and 90 can come from byte
    // progress.
    for (float expected :
         {1.0F, 3.0F, 5.0F, 7.0F, 9.0F, 10.5F, 12.0F, 13.5F, 15.0F, 90.0F, 93.0F, 96.0F}) {
        EXPECT_NE(std::ranges::find(stages, expected), stages.end()) << expected;
    }
    EXPECT_EQ(run.reports.front().label, "Vérification du jeu");
    EXPECT_EQ(run.reports.back().label, "Finalisation");
}

TEST_F(InstallPipeline, ASecondInstallFetchesOnlyTheMetadata) {
    ASSERT_TRUE(install().files);
    // Mirror requests are cleared, so only the second install's requests are counted. API requests
    // are not cleared, hence the count kept in mods_before.
    mirror_.clear_requests();
    const std::size_t mods_before = mod_requests();

    const Run again = install();
    ASSERT_TRUE(again.files) << again.console;
    const auto paths = mirror_.requested_paths();
    // Only the six metadata documents are fetched again.
    EXPECT_EQ(paths.size(), 6U); // the six metadata documents
    for (const std::string& path : paths) {
        EXPECT_TRUE(path.ends_with(".json") || path.ends_with("/profile/json")) << path;
    }
    // No mod file is requested a second time.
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
    // Stopping both servers makes every network request fail, so only the local copies from the
    // first install are left.
    mirror_server_.stop();
    api_server_.stop();

    const Run offline = install();
    ASSERT_TRUE(offline.files) << offline.files.error().message << "\n" << offline.console;
    std::size_t cached = 0;
    // Each search starts one character past the previous match. The six matches expected are one
    // per metadata document.
    for (std::size_t at = offline.console.find("copie locale utilisée"); at != std::string::npos;
         at = offline.console.find("copie locale utilisée", at + 1)) {
        ++cached;
    }
    EXPECT_EQ(cached, 6U) << offline.console;
    // The resource pack stage gives up silently and leaves options.txt alone.
    EXPECT_EQ(offline.console.find("[resourcepack]"), std::string::npos) << offline.console;
    EXPECT_EQ(read_text(game_dir() / "instance" / "options.txt"), before);
}

TEST_F(InstallPipeline, AJavaPathSkipsTheRuntime) {
    Settings settings;
    settings.java_path = "/opt/java/bin/java";
    const Run run = install(settings);
    ASSERT_TRUE(run.files) << run.console;
    EXPECT_EQ(run.files->java_executable, fs::path("/opt/java/bin/java"));
    // No runtime folder is created, and the mirror is never asked for any path containing
    // "runtime".
    EXPECT_FALSE(fs::exists(game_dir() / "runtime"));
    for (const std::string& path : mirror_.requested_paths()) {
        EXPECT_EQ(path.find("runtime"), std::string::npos) << path;
    }
    std::vector<float> percents;
    for (const ProgressReport& report : run.reports) {
        percents.push_back(report.percent);
    }
    // The 9% stage is absent, and the report after 7% is already 10.5%.
    EXPECT_EQ(std::ranges::find(percents, 9.0F), percents.end());
    const auto seven = std::ranges::find(percents, 7.0F);
    ASSERT_NE(seven, percents.end());
    EXPECT_EQ(*std::next(seven), 10.5F);
}

// Every entry of the game folder, links left unfollowed.
std::vector<fs::path> tree_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    // The error_code overload ends the walk silently on any error, so a missing folder gives an
    // empty list. Links to folders are listed but not entered.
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
    // The container must hold exactly the two folders, so nothing was created beside the game
    // folder.
    EXPECT_EQ(beside, (std::vector<std::string>{"game", "outside"}));
    const auto outside = tree_of(container / "outside");
    // The outside folder must still hold exactly one entry, the sentinel, with its text unchanged.
    ASSERT_EQ(outside.size(), 1U);
    EXPECT_EQ(read_text(container / "outside" / "sentinel"), "intact");
    // The game folder's own path is made canonical first, so the resolved link targets below can
    // be compared with real paths.
    const fs::path real_game = fs::canonical(game);
    for (const fs::path& entry : tree_of(game)) {
        if (fs::is_symlink(fs::symlink_status(entry))) {
            std::error_code error;
            // weakly_canonical follows the whole chain of links. A target whose path relative to
            // the game folder is empty or starts with ".." lies outside it, and an unresolved link
            // gives an empty path, so it fails as well.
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
    const std::string incomplete = "Les informations de Minecraft reçues sont incomplètes.";
    const std::string invalid_path = "Un fichier du jeu a un chemin invalide.";
    const std::string invalid_modpack = "Le modpack reçu du serveur est invalide.";
    // These builders turn an edit into a closure that republishes the version file, or the "files"
    // object of the runtime manifest, when the case runs.
    const auto version = [this](std::function<void(json&)> edit) {
        return [this, edit] { edit_document(version_file(), edit); };
    };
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
    // Each case names one place a path comes from, the edit that makes it escape, and the message
    // the install must end with.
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
                 // The object's hash becomes part of a path under the assets folder, so dots in it
                 // climb toward the container.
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
             // Both link targets are inside the runtime lexically, but not once resolved. a points
             // to <runtime>/z. In B, the a/ step goes through that link to <runtime>/z, and then
             // four ".." steps go up to <runtime>, game/runtime, game and the container, so B
             // resolves to the container's "escape". The file and the folder below B would be
             // written there.
             files["d1/d2/d3/a"] = {{"type", "link"}, {"target", "../../../z"}};
             files["d1/d2/d3/B"] = {{"type", "link"}, {"target", "a/../../../../escape"}};
             files["d1/d2/d3/B/file"] = runtime_file("par le lien");
             files["d1/d2/d3/B/folder"] = {{"type", "directory"}};
         }),
         invalid_path},
        {"runtime file below a link",
         runtime([this](json& files) { files["bin/javaw/x"] = runtime_file("sous le lien"); }),
         invalid_path},
        {"library path", version([](json& v) {
             v["libraries"][0]["downloads"]["artifact"]["path"] = "../../outside/evil.jar";
         }),
         invalid_path},
        {"library name",
         [this] {
             edit_document(fabric_profile(), [](json& profile) {
                 // The version part of the library coordinate is "..." followed by climbing steps,
                 // so the path made from the name would leave the libraries folder.
                 profile["libraries"][0]["name"] = "org.ow2.asm:asm:../../../../../outside";
             });
         },
         invalid_path},
        {"library extension",
         [this] {
             edit_document(fabric_profile(), [](json& profile) {
                 // Here the path climbs out through the part after "@" rather than through the
                 // version.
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
    // Each case starts from a fresh game folder, a fresh sentinel, the mirror's original files and
    // the sample modpack, so no edit carries over to the next case.
    const Modpack sample = modpack_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        fs::remove_all(game_dir());
        fs::create_directories(game_dir());
        fs::remove_all(outside());
        testing_support::write_text(outside() / "sentinel", "intact");
        mirror_.put_all(game_.files);
        modpack_ = sample;
        c.edit();

        ::testing::internal::CaptureStderr();
        // The modpack cases must already fail in validate_modpack. The others must pass it and
        // then fail inside install(), and the expected message tells which stage refused.
        const auto valid = validate_modpack(modpack_);
        ::testing::internal::GetCapturedStderr();
        const Result<GameFiles> files =
            valid ? install().files : Result<GameFiles>(tl::unexpected(valid.error()));

        ASSERT_FALSE(files.has_value());
        EXPECT_EQ(files.error().message, c.message);
        // Whatever stage failed, nothing may have been written beside the game folder or through a
        // link.
        expect_nothing_outside(folder_.path(), game_dir());
    }
}

// A link out of the game folder that an earlier install left where this one puts a folder and a
// file: it is replaced by a real folder, never written through.
TEST_F(InstallPipeline, ALinkLeftOnDiskIsNeverWrittenThrough) {
    testing_support::write_text(outside() / "sentinel", "intact");
    const fs::path runtime = game_dir() / "runtime" / game_.java_component;
    fs::create_directories(runtime / "d");
    // These leftover links stand where the install puts a folder (d/B) and a file (release), and
    // they point outside: one to the folder, one to the sentinel.
    fs::create_symlink(outside(), runtime / "d" / "B");
    fs::create_symlink(outside() / "sentinel", runtime / "release");
    edit_document(runtime_manifest(), [this](json& manifest) {
        manifest["files"]["d/B/file"] = runtime_file("dans le dossier");
        manifest["files"]["d/B/folder"] = {{"type", "directory"}};
    });

    const Run run = install();

    ASSERT_TRUE(run.files) << run.files.error().message << "\n" << run.console;
    expect_nothing_outside(folder_.path(), game_dir());
    // Both places must now be real entries, with the new file and folder inside d/B rather than in
    // the outside folder.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(runtime / "d" / "B")));
    EXPECT_EQ(read_text(runtime / "d" / "B" / "file"), "dans le dossier");
    EXPECT_TRUE(fs::is_directory(runtime / "d" / "B" / "folder"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(runtime / "release")));
}

} // namespace
} // namespace qv
