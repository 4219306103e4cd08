/*
 * Tests plan_downloads, which turns a game's version document, loader profile, asset index,
 * optional Java runtime and modpack into four labelled download groups plus a classpath and a
 * logging setup. SampleDocuments builds those inputs by reading the sample game's served files
 * through the same readers the metadata stage uses. It resolves service addresses from the game's
 * environment and maps each URL back to bytes by dropping the mirror prefix. Each test builds a
 * fresh SampleDocuments, spoils or trims one input, calls plan_downloads, and then compares jobs
 * field by field through describe or checks the refusal error and its stderr line.
 */
#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/service_address.hpp"
#include "install/download_plan.hpp"
#include "install/version_rules.hpp"
#include "standins/sample_game.hpp"
#include "support/modpack_samples.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;

// served() drops exactly this many leading characters from a URL to find the file key, so every
// address in the sample documents must begin with this base.
const std::string mirror = "https://mirror.test:8443";
// Every expected destination is joined onto this directory, and planned_libraries reports library
// paths relative to game_dir/libraries.
const fs::path game_dir = "/srv/quorvel/jeu";
// api and token appear only on mod jobs, as the address prefix and the bearer token.
const std::string api = "https://api.test";
const std::string token = "minecraft-access-token";

// The sample game's documents read as the metadata stage reads them.
struct SampleDocuments {
    // Declared before assets_base because members initialise in declaration order and service(),
    // used for assets_base, reads game.service_environment.
    standins::SampleGame game = standins::make_sample_game({.mirror_base = mirror});
    VersionJson game_version;
    VersionJson fabric_profile;
    AssetIndex asset_index;
    RuntimeSelection runtime;
    // The sample manifest is dumped and read back, so the modpack goes through the same reader as
    // a served one.
    Modpack modpack = read_modpack(testing_support::sample_manifest().dump()).value();
    std::string assets_base = service("assets");

    SampleDocuments() {
        // The version manifest lists versions; entry 1 is the one whose version document feeds the
        // plan.
        const json manifest = json::parse(served(service("version-manifest")));
        game_version =
            read_version_json(served(manifest["versions"][1]["url"].get<std::string>())).value();
        // The profile address is assembled from the fabric-meta service plus the game and loader
        // versions, matching the path under which the sample game serves it.
        fabric_profile = read_version_json(served(service("fabric-meta") + "/v2/versions/loader/" +
                                                  game.minecraft_version + "/" +
                                                  game.fabric_loader_version + "/profile/json"))
                             .value();
        // The index is fetched from the address the version document names, so the version and its
        // assets stay consistent.
        asset_index = read_asset_index(served(game_version.asset_index->url)).value();
        const JavaRuntimeIndex index =
            read_java_runtime_index(served(service("java-runtime-index"))).value();
        // The first runtime listed for linux and the sample's Java component; at() throws when
        // either key is missing, which fails construction of the fixture.
        const RuntimeEntry& entry = index.at("linux").at(game.java_component).front();
        // The runtime installs under game_dir/runtime/<component>, with its file list taken from
        // that runtime's own manifest.
        runtime = {game_dir / "runtime" / game.java_component,
                   read_runtime_manifest(served(entry.manifest.url)).value().files};
    }

    // Scans the environment for the variable that service_address_variable(name) yields; when
    // nothing matches it records a non-fatal failure and returns an empty string, so the test
    // keeps running and fails again on its comparisons.
    std::string service(std::string_view name) const {
        for (const auto& [variable, address] : game.service_environment) {
            if (variable == service_address_variable(name)) {
                return address;
            }
        }
        ADD_FAILURE() << "no address for " << name;
        return {};
    }

    // The mirror's bytes behind an address.
    const std::string& served(const std::string& url) const {
        return game.files.at(url.substr(mirror.size()));
    }

    // selected may be nullptr, meaning no runtime is installed; the Java group then stays empty.
    PlanInputs inputs(const RuntimeSelection* selected) const {
        return {.game_dir = game_dir,
                .game_version = game_version,
                .fabric_profile = fabric_profile,
                .asset_index = asset_index,
                .runtime = selected,
                .modpack = modpack,
                .api_base = api,
                .access_token = token,
                .assets_base = assets_base};
    }

    // The job for the file served at `path`, whose metadata carries its real SHA-1 and size.
    DownloadJob public_job(const std::string& path, const fs::path& destination,
                           bool executable = false) const {
        // Hash, size and max_bytes all come from the bytes actually served, so for a file of known
        // size the cap equals its size.
        const std::string& bytes = game.files.at(path);
        return {.expected_hash = ExpectedHash::from_sha1(sha1_hex(bytes)),
                .url = mirror + path,
                .destination = game_dir / destination,
                .bearer_token = std::nullopt,
                .size = bytes.size(),
                .executable = executable,
                .max_bytes = bytes.size()};
    }
};

// Every field of a job, for readable comparisons.
std::string describe(const DownloadJob& job) {
    // Indexed by the numeric value of expected_hash.kind; at() throws for any value above 2.
    static constexpr std::array<const char*, 3> kinds = {"none", "sha1", "sha256"};
    // One string per job lets EXPECT_EQ print the whole job on a mismatch; an absent token shows
    // as "-", and "executable" appears only when set.
    return std::string(kinds.at(static_cast<std::size_t>(job.expected_hash.kind))) + " " +
           job.expected_hash.hex + " " + job.url + " -> " + job.destination.string() +
           " bearer=" + job.bearer_token.value_or("-") + " size=" + std::to_string(job.size) +
           " max=" + std::to_string(job.max_bytes) + (job.executable ? " executable" : "");
}

std::vector<fs::path> destinations(const DownloadGroup& group) {
    std::vector<fs::path> paths;
    for (const DownloadJob& job : group.jobs) {
        paths.push_back(job.destination);
    }
    return paths;
}

// Builds the whole expected plan from the sample's own files and checks each group's label and
// jobs in order, then the classpath and the logging setup.
TEST(DownloadPlan, SampleGameGivesTheGoldenPlan) {
    const SampleDocuments sample;
    const auto plan = plan_downloads(sample.inputs(&sample.runtime));
    ASSERT_TRUE(plan.has_value());

    // bin/java is the only job expected to be marked executable.
    const fs::path runtime = "runtime/java-runtime-delta";
    const std::vector<DownloadJob> java = {
        sample.public_job("/runtime/java-runtime-delta/bin/java", runtime / "bin/java", true),
        sample.public_job("/runtime/java-runtime-delta/release", runtime / "release"),
    };
    // The Fabric profile's libraries first; the game's asm 9.6 loses to the profile's 9.7.1, the
    // Windows natives are refused by their rules and the library with neither artifact nor
    // address is left out.
    const std::vector<DownloadJob> libraries = {
        sample.public_job("/fabric-maven/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar",
                          "libraries/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"),
        sample.public_job(
            "/fabric-maven/net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar",
            "libraries/net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar"),
        sample.public_job("/libraries/com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar",
                          "libraries/com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar"),
        sample.public_job("/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
                          "libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar"),
        sample.public_job("/maven/io/quorvel/sample/textures/2.0/textures-2.0.jar",
                          "libraries/io/quorvel/sample/textures/2.0/textures-2.0.jar"),
        sample.public_job("/maven/io/quorvel/sample/shaders/1.0/shaders-1.0-assets.zip",
                          "libraries/io/quorvel/sample/shaders/1.0/shaders-1.0-assets.zip"),
    };
    // The game-files group is the libraries, then the client jar, then the logging config;
    // planned_libraries relies on those two being last.
    std::vector<DownloadJob> game_files = libraries;
    game_files.push_back(
        sample.public_job("/v1/objects/client-1.21.1.jar", "versions/1.21.1/1.21.1.jar"));
    // The logging config is written under assets/log_configs, named by its id.
    game_files.push_back(
        sample.public_job("/v1/objects/client-1.21.2.xml", "assets/log_configs/client-1.21.2.xml"));

    // Objects in name order; two names share the icon's hash, so one destination twice.
    std::vector<DownloadJob> assets;
    // Example: hash "ab12…" gives "/ab/ab12…", fetched under /resources and written under
    // assets/objects; the plan must follow the index's iteration order.
    for (const auto& [name, object] : sample.asset_index.objects) {
        const std::string path = "/" + object.hash.substr(0, 2) + "/" + object.hash;
        assets.push_back(sample.public_job("/resources" + path, "assets/objects" + path));
    }
    // Two objects share a hash, so the plan keeps both jobs even though they write the same
    // destination.
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_EQ(assets[0].destination, assets[1].destination);

    // A mod is fetched from the API by its SHA-256 with the access token, checked against that
    // SHA-256 and capped at its manifest size of 1024.
    const ModFile& mod = sample.modpack.mods.front();
    const std::vector<DownloadJob> mods = {
        {.expected_hash = ExpectedHash::sha256(mod.sha256),
         .url = api + "/modpack/files/" + mod.sha256,
         .destination = game_dir / "instance/mods/Sodium(Fabric)-0.6.jar",
         .bearer_token = token,
         .size = 1024,
         .executable = false,
         .max_bytes = 1024}};

    // Labels and group order are part of the contract, and the other tests reach groups by index 0
    // to 3.
    const std::array<DownloadGroup, 4> expected = {{{"Installation de Java", java},
                                                    {"Téléchargement du jeu", game_files},
                                                    {"Ressources du jeu", assets},
                                                    {"Installation des mods", mods}}};
    for (std::size_t group = 0; group < expected.size(); ++group) {
        SCOPED_TRACE(expected[group].label);
        EXPECT_EQ(plan->groups[group].label, expected[group].label);
        // ASSERT on the count stops the loop before it indexes past the shorter list.
        ASSERT_EQ(plan->groups[group].jobs.size(), expected[group].jobs.size());
        for (std::size_t job = 0; job < expected[group].jobs.size(); ++job) {
            EXPECT_EQ(describe(plan->groups[group].jobs[job]), describe(expected[group].jobs[job]));
        }
    }

    // The classpath is the library destinations in plan order followed by the client jar; the
    // logging file is not on it.
    std::vector<fs::path> classpath;
    classpath.reserve(libraries.size());
    for (const DownloadJob& library : libraries) {
        classpath.push_back(library.destination);
    }
    classpath.push_back(game_dir / "versions/1.21.1/1.21.1.jar");
    EXPECT_EQ(plan->classpath, classpath);
    // The argument keeps its ${path} placeholder unexpanded and is paired with the config's
    // destination.
    EXPECT_EQ(plan->logging, (LoggingSetup{"-Dlog4j.configurationFile=${path}",
                                           game_dir / "assets/log_configs/client-1.21.2.xml"}));
}

TEST(DownloadPlan, WindowsTakesItsOwnNatives) {
    const SampleDocuments sample;
    // Passing windows_x64() switches rule evaluation, so the Windows natives are kept and the
    // Linux ones refused, the reverse of the default run above.
    const auto plan = plan_downloads(sample.inputs(&sample.runtime), windows_x64());
    ASSERT_TRUE(plan.has_value());
    const auto paths = destinations(plan->groups[1]);
    const auto has = [&paths](const char* file) {
        return std::ranges::find(paths, game_dir / "libraries/org/lwjgl/lwjgl/3.3.3" / file) !=
               paths.end();
    };
    EXPECT_TRUE(has("lwjgl-3.3.3-natives-windows.jar"));
    EXPECT_FALSE(has("lwjgl-3.3.3-natives-linux.jar"));
}

TEST(DownloadPlan, JavaPathLeavesTheJavaGroupEmptyAndNoObjectsTheAssetsGroup) {
    SampleDocuments sample;
    // With no objects and no runtime, groups 0 and 2 come back empty but keep their labels, so
    // group indices never shift.
    sample.asset_index.objects.clear();
    const auto plan = plan_downloads(sample.inputs(nullptr));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->groups[0].label, "Installation de Java");
    EXPECT_TRUE(plan->groups[0].jobs.empty());
    EXPECT_EQ(plan->groups[2].label, "Ressources du jeu");
    EXPECT_TRUE(plan->groups[2].jobs.empty());
    EXPECT_FALSE(plan->groups[1].jobs.empty());
}

// A library with only a coordinate name and a repository URL and no artifact, so the plan must
// derive the path and address from the name.
Library repository_library(std::string name, std::string url) {
    Library library;
    library.name = std::move(name);
    library.url = std::move(url);
    return library;
}

// A single allow rule for the windows OS; under the Linux default the library is refused.
Library windows_only(Library library) {
    library.rules =
        std::vector<Rule>{{"allow", OsRule{"windows", std::nullopt, std::nullopt}, std::nullopt}};
    return library;
}

// The game libraries of a bare version file, planned on Linux: their destinations under
// <game>/libraries and their addresses, in plan order.
std::vector<std::pair<std::string, std::string>> planned_libraries(std::vector<Library> fabric,
                                                                   std::vector<Library> game) {
    // Replaces both library lists; inputs(nullptr) skips the runtime, which does not affect group
    // 1.
    SampleDocuments sample;
    sample.fabric_profile.libraries = std::move(fabric);
    sample.game_version.libraries = std::move(game);
    const auto plan = plan_downloads(sample.inputs(nullptr));
    EXPECT_TRUE(plan.has_value());
    std::vector<std::pair<std::string, std::string>> planned;
    if (plan) {
        const auto& jobs = plan->groups[1].jobs;
        // Writing n + 2 < size rather than n < size - 2 avoids unsigned wrap-around when there are
        // fewer than two jobs.
        for (std::size_t n = 0; n + 2 < jobs.size(); ++n) { // the client jar and log file last
            planned.emplace_back(
                jobs[n].destination.lexically_relative(game_dir / "libraries").string(),
                jobs[n].url);
            // Each library's classpath entry sits at the same index as its job.
            EXPECT_EQ(plan->classpath[n], jobs[n].destination);
        }
        // The classpath holds every game-files job except the logging file, hence one fewer entry.
        EXPECT_EQ(plan->classpath.size(), jobs.size() - 1);
    }
    return planned;
}

using Planned = std::vector<std::pair<std::string, std::string>>;

// "group:artifact:version:classifier@ext" maps dots in the group to slashes and names the file
// artifact-version[-classifier].ext. Trailing slashes on the repository collapse to one. "@zip" on
// a three-part name stays inside the version. A fifth part is dropped, and a two-part name yields
// no job. The 2.0 natives entry is dropped because the 1.0 natives entry already took the same
// group, artifact and classifier, while 3.0 without a classifier counts as a different library.
TEST(DownloadPlan, MavenNamesGiveTheirLayoutAndKey) {
    EXPECT_EQ(planned_libraries(
                  {}, {repository_library("org.example.deep:art:1.0:natives@zip", "https://m/r"),
                       repository_library("org.example.deep:art:2.0:natives", "https://m/r"),
                       repository_library("org.example.deep:art:3.0", "https://m/r///"),
                       repository_library("g:a:1.0@zip", "https://m/r/"),
                       repository_library("g:b:1:cls:ignored", "https://m/r"),
                       repository_library("g:too-short", "https://m/r")}),
              (Planned{{"org/example/deep/art/1.0/art-1.0-natives.zip",
                        "https://m/r/org/example/deep/art/1.0/art-1.0-natives.zip"},
                       {"org/example/deep/art/3.0/art-3.0.jar",
                        "https://m/r/org/example/deep/art/3.0/art-3.0.jar"},
                       {"g/a/1.0@zip/a-1.0@zip.jar", "https://m/r/g/a/1.0@zip/a-1.0@zip.jar"},
                       {"g/b/1/b-1-cls.jar", "https://m/r/g/b/1/b-1-cls.jar"}}));
}

TEST(DownloadPlan, FirstPlacedLibraryTakesTheKey) {
    Library artifact = repository_library("g:art:2.0", "https://ignored");
    // Positional fields here are path, url, sha1 and size.
    artifact.artifact = LibraryArtifact{"custom/place.jar", "https://files/place.jar", "ab", 7};
    Library no_source;
    no_source.name = "g:none:1.0";
    EXPECT_EQ(
        planned_libraries({repository_library("g:fabric:2.0", "https://fabric")},
                          {repository_library("g:fabric:1.0", "https://game"),
                           windows_only(repository_library("g:art:1.0", "https://win")), no_source,
                           artifact, repository_library("g:none:2.0", "https://late")}),
        (Planned{{"g/fabric/2.0/fabric-2.0.jar", "https://fabric/g/fabric/2.0/fabric-2.0.jar"},
                 {"custom/place.jar", "https://files/place.jar"},
                 {"g/none/2.0/none-2.0.jar", "https://late/g/none/2.0/none-2.0.jar"}}));
}

// A repository library's sha1 and size become its hash and exact cap; without them the job has no
// hash, size 0 and the cap max_game_file_bytes.
TEST(DownloadPlan, RepositoryLibraryCarriesItsDigestAndSize) {
    SampleDocuments sample;
    Library bare = repository_library("g:bare:1", "https://m");
    Library described = repository_library("g:described:1", "https://m");
    described.sha1 = "0123";
    described.size = 99;
    sample.fabric_profile.libraries = {bare, described};
    const auto plan = plan_downloads(sample.inputs(nullptr));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->groups[1].jobs[0].expected_hash, ExpectedHash{});
    EXPECT_EQ(plan->groups[1].jobs[0].size, 0u);
    EXPECT_EQ(plan->groups[1].jobs[0].max_bytes, max_game_file_bytes);
    EXPECT_EQ(plan->groups[1].jobs[1].expected_hash, ExpectedHash::from_sha1("0123"));
    EXPECT_EQ(plan->groups[1].jobs[1].size, 99u);
    EXPECT_EQ(plan->groups[1].jobs[1].max_bytes, 99u);
}

TEST(DownloadPlan, FilesOfUnknownSizeTakeTheCapOfTheirKind) {
    SampleDocuments sample;
    for (auto& [path, file] : sample.runtime.files) {
        // Only runtime entries with a raw download carry a size.
        if (file.raw) {
            file.raw->size = 0;
        }
    }
    for (VersionJson* document : {&sample.fabric_profile, &sample.game_version}) {
        for (Library& library : document->libraries) {
            library.size.reset();
            if (library.artifact) {
                library.artifact->size = 0;
            }
        }
    }
    sample.game_version.client_download->size = 0;
    sample.game_version.logging->file.file.size = 0;
    for (auto& [name, object] : sample.asset_index.objects) {
        object.size = 0;
    }
    for (ModFile& mod : sample.modpack.mods) {
        mod.size = 0;
    }
    const auto plan = plan_downloads(sample.inputs(&sample.runtime));
    ASSERT_TRUE(plan.has_value());

    // Example: 512ULL << 20 is 512 MiB for runtime files; game files get 128 MiB, assets 64 MiB
    // and mods 256 MiB.
    const std::array<std::uint64_t, 4> caps = {512ULL << 20, 128ULL << 20, 64ULL << 20,
                                               256ULL << 20};
    for (std::size_t group = 0; group < caps.size(); ++group) {
        SCOPED_TRACE(plan->groups[group].label);
        // A non-empty group guarantees every cap is actually checked.
        ASSERT_FALSE(plan->groups[group].jobs.empty());
        for (const DownloadJob& job : plan->groups[group].jobs) {
            EXPECT_EQ(job.size, 0u) << job.url;
            EXPECT_EQ(job.max_bytes, caps[group]) << job.url;
        }
    }
}

// spoil is a plain function pointer, so each lambda given must capture nothing. message is the
// returned error, and cause is the detail expected on stderr after "[jeu] ".
struct Refusal {
    const char* name;
    void (*spoil)(SampleDocuments&);
    std::string message;
    std::string cause;
};

TEST(DownloadPlan, RefusesUnusableNamesAndHashes) {
    const std::string incomplete = "Les informations de Minecraft reçues sont incomplètes.";
    const std::string invalid_path = "Un fichier du jeu a un chemin invalide.";
    const auto set_hash = [](SampleDocuments& sample, std::string hash) {
        sample.asset_index.objects["minecraft/lang/fr_fr.json"].hash = std::move(hash);
    };
    const std::vector<Refusal> refusals = {
        {"short hash",
         [](SampleDocuments& s) {
             // An asset object is {hash, size}; a one-character hash is too short to form its
             // two-character directory.
             s.asset_index.objects["x"] = {"a", 1};
         },
         incomplete, "champ absent : hash d'une ressource"},
        {"empty hash",
         [](SampleDocuments& s) {
             s.asset_index.objects["x"] = {"", 1};
         },
         incomplete, "champ absent : hash d'une ressource"},
        {"hash with a slash",
         [](SampleDocuments& s) {
             s.asset_index.objects["x"] = {"ab/cd", 1};
         },
         incomplete, "champ absent : hash d'une ressource"},
        {"hash not hexadecimal",
         [](SampleDocuments& s) {
             s.asset_index.objects["x"] = {"12g4", 1};
         },
         incomplete, "champ absent : hash d'une ressource"},
        {"runtime file outside",
         [](SampleDocuments& s) { s.runtime.files["../../escape"] = s.runtime.files["release"]; },
         invalid_path, "chemin refusé : ../../escape"},
        {"library path outside",
         [](SampleDocuments& s) {
             // A path is refused once its ".." segments climb above the root, even when it starts
             // with an ordinary segment.
             s.game_version.libraries[0].artifact->path = "com/../../../escape.jar";
         },
         invalid_path, "chemin refusé : com/../../../escape.jar"},
        {"absolute library path",
         [](SampleDocuments& s) {
             // An immediately invoked lambda builds a library whose artifact path is absolute.
             s.fabric_profile.libraries[0] = [] {
                 Library library;
                 library.name = "g:abs:1";
                 library.artifact = LibraryArtifact{"/etc/passwd", "https://m/x", std::nullopt, 0};
                 return library;
             }();
         },
         invalid_path, "chemin refusé : /etc/passwd"},
        {"logging file outside",
         [](SampleDocuments& s) { s.game_version.logging->file.id = "../../escape.xml"; },
         invalid_path, "chemin refusé : ../../escape.xml"},
        {"mod file outside", [](SampleDocuments& s) { s.modpack.mods[0].file = "../escape.jar"; },
         invalid_path, "chemin refusé : ../escape.jar"},
        {"unsafe version id", [](SampleDocuments& s) { s.game_version.id = "../1.21.1"; },
         incomplete, "champ absent : id"},
        {"no client download", [](SampleDocuments& s) { s.game_version.client_download.reset(); },
         incomplete, "champ absent : downloads.client"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        SampleDocuments sample;
        refusal.spoil(sample);
        ::testing::internal::CaptureStderr();
        const auto plan = plan_downloads(sample.inputs(&sample.runtime));
        const std::string stderr_text = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(plan.has_value());
        // Every refusal returns operation_failed with a general message; the specific cause goes
        // only to stderr.
        EXPECT_EQ(plan.error(),
                  (CommandError{CommandErrorKind::operation_failed, refusal.message}));
        EXPECT_EQ(stderr_text, "[jeu] " + refusal.cause + "\n");
    }
    // Upper-case digits are hexadecimal too; the address keeps the hash as written.
    SampleDocuments sample;
    // An upper-case hash passes the hexadecimal check, and the address uses it unchanged in both
    // the directory and the name.
    set_hash(sample, "AB12");
    const auto plan = plan_downloads(sample.inputs(nullptr));
    ASSERT_TRUE(plan.has_value());
    const auto& assets = plan->groups[2].jobs;
    // Projects each job onto its url, then searches for the expected address.
    EXPECT_NE(std::ranges::find(assets, sample.assets_base + "/AB/AB12", &DownloadJob::url),
              assets.end());
}

} // namespace
} // namespace qv::game
