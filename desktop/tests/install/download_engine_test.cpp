/*
 * Tests the download engine against a test HTTPS mirror: which files must be fetched, digest and
 * size checks, retries with growing waits, caps on reply length, the limit on parallel transfers,
 * the install marker and progress. The fixture starts the mirror with its own certificate
 * authority, skips when the build does not trust that authority, and makes a client. serve() puts
 * bytes on the mirror and returns a matching job, groups() arranges jobs into the engine's four
 * labelled groups, and run() drives download_groups. Every progress report is recorded with
 * whether the install marker existed at that moment. Every retry wait is recorded and answered
 * with zero, so tests never sleep.
 */
#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/launcher_log.hpp"
#include "install/download_engine.hpp"
#include "install/download_plan.hpp"
#include "install/install_marker.hpp"
#include "standins/game_mirror.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standins::MirrorReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Lt;
using testing::UnorderedElementsAre;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// The only message a failed download gives its caller; the cause of each failure goes to standard
// error.
constexpr const char* download_failed =
    "Un téléchargement a échoué. Vérifiez votre connexion et réessayez.";

// Upper-cases a hex digest, to check that digests compare without regard to case.
std::string upper(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Distinct bytes of a given length.
std::string bytes_of(std::size_t length, char seed) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 7));
    }
    return bytes;
}

// True when the owner may execute the file.
bool is_executable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class DownloadEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        reset_launcher_log_for_tests();
        server_.start();
        client_ = HttpClient::create({.connect_timeout = 10s, .idle_timeout = 20s}).value();
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    enum class Hash { sha1, sha256, none };

    // A job for `path` under the game folder, served by the mirror at the same path with `bytes`.
    DownloadJob serve(const std::string& path, const std::string& bytes, Hash hash = Hash::sha1) {
        // The mirror path and the destination share the same relative path, so a test can find a
        // job's file on either side.
        mirror_.put("/" + path, bytes);
        DownloadJob job;
        job.url = server_.url("/" + path);
        job.destination = game_.path() / path;
        job.size = bytes.size();
        // Here max_bytes equals the size. Tests that need another cap, or an unknown size, change
        // these fields afterwards.
        job.max_bytes = bytes.size();
        // With Hash::none, expected_hash keeps its default value: the job has no digest.
        if (hash == Hash::sha1) {
            job.expected_hash = ExpectedHash::from_sha1(sha1_hex(bytes));
        } else if (hash == Hash::sha256) {
            job.expected_hash = ExpectedHash::sha256(sha256_hex(bytes));
        }
        return job;
    }

    // The four groups in the engine's order: runtime, game files, assets and mods. Index 0 is the
    // runtime group.
    static std::array<DownloadGroup, 4> groups(std::vector<DownloadJob> runtime,
                                               std::vector<DownloadJob> game,
                                               std::vector<DownloadJob> assets,
                                               std::vector<DownloadJob> mods) {
        return {DownloadGroup{"Installation de Java", std::move(runtime)},
                DownloadGroup{"Téléchargement du jeu", std::move(game)},
                DownloadGroup{"Ressources du jeu", std::move(assets)},
                DownloadGroup{"Installation des mods", std::move(mods)}};
    }

    // The wait function records each backoff asked for and answers 0 ms, so retries are checked
    // without sleeping.
    Result<void> run(const std::array<DownloadGroup, 4>& plan) {
        return download_groups(*client_, progress_, game_.path(), plan,
                               [this](std::chrono::milliseconds asked) {
                                   std::scoped_lock lock(mutex_);
                                   waits_.push_back(asked);
                                   return 0ms;
                               });
    }

    // The run, and what it wrote to standard error meanwhile.
    std::pair<Result<void>, std::string> run_capturing(const std::array<DownloadGroup, 4>& plan) {
        ::testing::internal::CaptureStderr();
        auto result = run(plan);
        return {std::move(result), ::testing::internal::GetCapturedStderr()};
    }

    // Copies under the same mutex the reporter takes, so a test reads a consistent list.
    std::vector<ProgressReport> reports() const {
        std::scoped_lock lock(mutex_);
        return reports_;
    }
    // Collapses runs of the same label into the sequence of labels shown: "", "", "x", "x", "y"
    // gives "", "x", "y".
    std::vector<std::string> labels() const {
        std::vector<std::string> shown;
        for (const auto& report : reports()) {
            if (shown.empty() || shown.back() != report.label) {
                shown.push_back(report.label);
            }
        }
        return shown;
    }
    std::vector<std::chrono::milliseconds> waits() const {
        std::scoped_lock lock(mutex_);
        return waits_;
    }

    bool marker_present() const { return fs::exists(install_marker_path(game_.path())); }
    // Whether the install marker was there when a byte of the group labelled `label` arrived.
    std::vector<bool> marker_while_downloading(const std::string& label) const {
        std::scoped_lock lock(mutex_);
        std::vector<bool> seen;
        for (std::size_t i = 0; i < reports_.size(); ++i) {
            if (reports_[i].label == label) {
                seen.push_back(marker_at_report_[i]);
            }
        }
        return seen;
    }

    // Leftover .part files anywhere under the game folder. A finished run, and a failed one,
    // should leave none.
    std::vector<fs::path> part_files() const {
        std::vector<fs::path> parts;
        for (const auto& entry : fs::recursive_directory_iterator(game_.path())) {
            if (entry.path().extension() == ".part") {
                parts.push_back(entry.path());
            }
        }
        return parts;
    }

    // The order of declaration matters: the server is built from the authority, and the mirror
    // from the server.
    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::GameMirror mirror_{server_};
    TempFolder game_;
    // Optional because the client is made in SetUp, after the trust check.
    std::optional<HttpClient> client_;
    // Mutable so that const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<ProgressReport> reports_;
    // One flag per report, pushed under the same lock as the report.
    std::vector<bool> marker_at_report_;
    std::vector<std::chrono::milliseconds> waits_;
    // Every report goes out: the clock moves a second at each reading.
    std::chrono::steady_clock::time_point now_{};
    // The marker is read before the lock is taken. progress_ is declared after mutex_ and the
    // vectors its callbacks use, so those are built first and outlive it.
    ProgressReporter progress_{[this](const ProgressReport& report) {
                                   const bool marker = marker_present();
                                   std::scoped_lock lock(mutex_);
                                   reports_.push_back(report);
                                   marker_at_report_.push_back(marker);
                               },
                               [this] {
                                   std::scoped_lock lock(mutex_);
                                   return now_ += 1s;
                               }};
};

TEST(FileCheckTest, DigestOfAFileAndItsErrors) {
    TempFolder folder;
    // 20,000 bytes need more than one read.
    const std::string bytes = bytes_of(20'000, 'a'); // more than one read
    write_text(folder.path() / "f", bytes);
    EXPECT_EQ(file_digest_hex(folder.path() / "f", DigestKind::sha256), sha256_hex(bytes));
    EXPECT_EQ(file_digest_hex(folder.path() / "f", DigestKind::sha1), sha1_hex(bytes));
    // An absent file gives the system's message, and a folder gives an error.
    EXPECT_EQ(file_digest_hex(folder.path() / "absent", DigestKind::sha1),
              tl::unexpected(std::string("No such file or directory")));
    EXPECT_FALSE(file_digest_hex(folder.path(), DigestKind::sha256).has_value());
}

TEST(FileCheckTest, WhichFilesMustBeDownloaded) {
    TempFolder folder;
    const std::string bytes = bytes_of(100, 'a');
    const std::string edited = bytes_of(100, 'b');
    write_text(folder.path() / "file", bytes);
    write_text(folder.path() / "edited", edited);
    fs::create_directories(folder.path() / "folder");
    fs::create_symlink(folder.path() / "file", folder.path() / "link");
    const ExpectedHash sha1 = ExpectedHash::from_sha1(sha1_hex(bytes));
    const ExpectedHash sha256 = ExpectedHash::sha256(sha256_hex(bytes));
    struct Case {
        const char* name;
        const char* file;
        ExpectedHash hash;
        std::uint64_t size;
        bool download;              // the usual check
        bool download_every_digest; // after an interrupted install
    };
    // A sha1 job whose file has the expected length is trusted without hashing, unless every
    // digest is checked. A size of 0 means unknown, and such a file is trusted as well. Sha256
    // jobs are always hashed. A link or a folder in place is always fetched, even a link to the
    // right file. A job with no digest is trusted when the file's length matches.
    const Case cases[] = {
        {"missing", "absent", sha1, 100, true, true},
        {"a folder in place", "folder", sha1, 0, true, true},
        {"a link to the right file", "link", sha256, 100, true, true},
        {"sha1 matching", "file", sha1, 100, false, false},
        {"sha1 upper case", "file", ExpectedHash::from_sha1(upper(sha1.hex)), 100, false, false},
        {"sha1 of that length", "edited", sha1, 100, false, true},
        {"sha1 of another length", "file", sha1, 99, true, true},
        {"sha1, size unknown", "edited", sha1, 0, false, true},
        {"no hash", "file", {}, 100, false, false},
        {"sha256 matching", "file", sha256, 100, false, false},
        {"sha256 upper case", "file", ExpectedHash::sha256(upper(sha256.hex)), 100, false, false},
        {"sha256 edited", "edited", sha256, 100, true, true},
        {"sha256 size unknown", "edited", sha256, 0, true, true},
        {"sha256 too short", "file", ExpectedHash::sha256(sha256.hex.substr(1)), 0, true, true},
    };
    for (const Case& c : cases) {
        // Each case is run under both modes: the usual check, and the one after an interrupted
        // install.
        for (const DigestCheck check : {DigestCheck::sha256_only, DigestCheck::every_digest}) {
            SCOPED_TRACE(std::string(c.name) +
                         (check == DigestCheck::every_digest ? ", every digest" : ""));
            DownloadJob job;
            job.expected_hash = c.hash;
            job.url = "https://example.invalid/x";
            job.destination = folder.path() / c.file;
            job.size = c.size;
            EXPECT_EQ(needs_download(job, check),
                      check == DigestCheck::every_digest ? c.download_every_digest : c.download);
        }
    }
}

// Both files are present and right, so nothing is requested. The check gives one report per group,
// 1.5 points apart and ending at 15, with an empty label. No download reports follow, and no
// marker remains.
TEST_F(DownloadEngineTest, EverythingUpToDateSendsNothing) {
    const std::string library = bytes_of(3000, 'l');
    const std::string mod = bytes_of(5000, 'm');
    auto plan = groups({}, {serve("libraries/a.jar", library)}, {},
                       {serve("instance/mods/m.jar", mod, Hash::sha256)});
    write_text(game_.path() / "libraries/a.jar", library);
    write_text(game_.path() / "instance/mods/m.jar", mod);

    ASSERT_TRUE(run(plan).has_value());

    EXPECT_THAT(mirror_.requested_paths(), IsEmpty());
    EXPECT_THAT(reports(), ElementsAre(ProgressReport{"", 10.5F}, ProgressReport{"", 12.0F},
                                       ProgressReport{"", 13.5F}, ProgressReport{"", 15.0F}));
    EXPECT_FALSE(marker_present());
}

// A power loss after an install may leave a file of its full length whose content never reached
// the disk: zeros, here.
TEST_F(DownloadEngineTest, AZeroedLibraryIsFetchedAgainWhenTheInstallMarkerIsThere) {
    const std::string library = bytes_of(3000, 'l');
    for (const bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "marker present" : "no marker");
        mirror_.clear_requests();
        auto plan = groups({}, {serve("libraries/a.jar", library)}, {}, {});
        // Full length but all zeros, so only a digest shows that the file is wrong.
        write_text(game_.path() / "libraries/a.jar", std::string(library.size(), '\0'));
        if (marker) {
            // An empty marker file is enough to mark an interrupted install.
            write_text(install_marker_path(game_.path()), "");
        }

        ASSERT_TRUE(run(plan).has_value());

        if (marker) {
            EXPECT_THAT(mirror_.requested_paths(), ElementsAre("/libraries/a.jar"));
            EXPECT_TRUE(read_text(game_.path() / "libraries/a.jar") == library);
        } else {
            // Trusted on its length, as always without the marker.
            EXPECT_THAT(mirror_.requested_paths(), IsEmpty());
        }
        // A successful run removes the marker in both cases.
        EXPECT_FALSE(marker_present());
    }
}

TEST_F(DownloadEngineTest, TheMarkerStaysWhileFilesArriveAndGoesOnceTheyAreOnDisk) {
    // 200,000 bytes, so the group reports progress several times while the file arrives.
    auto plan = groups({}, {serve("libraries/a.jar", bytes_of(200'000, 'l'))}, {}, {});

    ASSERT_TRUE(run(plan).has_value());

    const std::vector<bool> seen = marker_while_downloading("Téléchargement du jeu");
    ASSERT_FALSE(seen.empty());
    // At every report of the game group, the marker was already on disk.
    EXPECT_TRUE(std::ranges::all_of(seen, std::identity()));
    EXPECT_FALSE(marker_present());
}

TEST_F(DownloadEngineTest, AFailedInstallLeavesTheMarkerAndTheNextChecksEveryDigest) {
    const std::string library = bytes_of(3000, 'l');
    // The library's group is done before the mod's starts.
    auto plan = groups({}, {serve("libraries/a.jar", library)}, {},
                       {serve("instance/mods/m.jar", "mod", Hash::sha256)});
    // Three 404 replies use up the mod's three attempts, so the run fails after the library is in
    // place.
    mirror_.script("/instance/mods/m.jar", {{.status = 404}, {.status = 404}, {.status = 404}});
    const auto [failed, errors] = run_capturing(plan);
    ASSERT_FALSE(failed.has_value());
    // The failed run leaves the marker, so the next run checks every digest.
    EXPECT_TRUE(marker_present());
    ASSERT_TRUE(read_text(game_.path() / "libraries/a.jar") == library);
    // What a power loss could leave of the library downloaded before the failure.
    write_text(game_.path() / "libraries/a.jar", std::string(library.size(), '\0'));
    mirror_.clear_requests();

    ASSERT_TRUE(run(plan).has_value());

    // The zeroed library is fetched again because its sha1 is now checked. Without the marker it
    // would have been trusted on its length.
    EXPECT_THAT(mirror_.requested_paths(),
                UnorderedElementsAre("/libraries/a.jar", "/instance/mods/m.jar"));
    EXPECT_TRUE(read_text(game_.path() / "libraries/a.jar") == library);
    EXPECT_FALSE(marker_present());
}

TEST_F(DownloadEngineTest, FetchesMissingAndStaleFilesWithTheirGroupLabels) {
    const std::string library = bytes_of(3000, 'l');
    const std::string mod = bytes_of(5000, 'm');
    const std::string runtime = bytes_of(700, 'r');
    auto plan = groups({serve("runtime/bin/java", runtime)},
                       {serve("libraries/a.jar", library), serve("libraries/new.jar", "neuf")}, {},
                       {serve("instance/mods/m.jar", mod, Hash::sha256),
                        serve("instance/mods/free.jar", "libre", Hash::none)});
    // Only the runtime file is marked executable.
    plan[0].jobs[0].executable = true;
    // Already right, so it is not fetched.
    write_text(game_.path() / "runtime/bin/java", runtime);
    // Edited, same lengths: the library is trusted on its size, the mod is hashed again.
    write_text(game_.path() / "libraries/a.jar", bytes_of(3000, 'x'));
    write_text(game_.path() / "instance/mods/m.jar", bytes_of(5000, 'x'));
    // No digest, and a length other than the job's 5 bytes, so it is fetched.
    write_text(game_.path() / "instance/mods/free.jar", "ancien contenu");

    ASSERT_TRUE(run(plan).has_value());

    EXPECT_THAT(mirror_.requested_paths(),
                UnorderedElementsAre("/libraries/new.jar", "/instance/mods/m.jar",
                                     "/instance/mods/free.jar"));
    EXPECT_TRUE(read_text(game_.path() / "libraries/a.jar") == bytes_of(3000, 'x'));
    EXPECT_EQ(read_text(game_.path() / "libraries/new.jar"), "neuf");
    EXPECT_TRUE(read_text(game_.path() / "instance/mods/m.jar") == mod);
    EXPECT_EQ(read_text(game_.path() / "instance/mods/free.jar"), "libre");
    EXPECT_THAT(part_files(), IsEmpty());
    // The runtime and asset groups fetched nothing, so their labels never show. The last report is
    // 90, where downloads end.
    EXPECT_THAT(labels(), ElementsAre("", "Téléchargement du jeu", "Installation des mods"));
    EXPECT_EQ(reports().back().percent, 90.0F);
}

TEST_F(DownloadEngineTest, RuntimeFilesMarkedExecutableGetMode0755) {
    auto plan =
        groups({serve("runtime/bin/java", "#!/bin/sh\n"), serve("runtime/lib/x", "x")}, {}, {}, {});
    plan[0].jobs[0].executable = true;

    ASSERT_TRUE(run(plan).has_value());

    // Exactly rwxr-xr-x, while the unmarked file gets no execute bit.
    EXPECT_EQ(fs::status(game_.path() / "runtime/bin/java").permissions(),
              static_cast<fs::perms>(0755));
    EXPECT_FALSE(is_executable(game_.path() / "runtime/lib/x"));
}

TEST_F(DownloadEngineTest, RetriesAfterFailedAttemptsWithGrowingWaits) {
    const std::string library = bytes_of(4000, 'l');
    auto plan = groups({}, {serve("libraries/a.jar", library)}, {}, {});
    // Two failures, then the mirror serves the file.
    mirror_.script("/libraries/a.jar", {{.status = 404}, {.status = 404}});

    const auto [result, errors] = run_capturing(plan);

    ASSERT_TRUE(result.has_value());
    const std::string url = server_.url("/libraries/a.jar");
    // Each failed attempt is logged with its number and cause; the success adds no line.
    EXPECT_EQ(errors, "[jeu] tentative 1 échouée pour " + url + " : HTTP 404 Not Found\n" +
                          "[jeu] tentative 2 échouée pour " + url + " : HTTP 404 Not Found\n");
    // The wait doubles from 600 ms: 600 ms after the first failure, 1200 ms after the second.
    EXPECT_THAT(waits(), ElementsAre(600ms, 1200ms));
    EXPECT_TRUE(read_text(game_.path() / "libraries/a.jar") == library);
    EXPECT_EQ(mirror_.requests_to("/libraries/a.jar"), 3u);
}

TEST_F(DownloadEngineTest, ThreeBadDigestsFailAndLeaveTheDestinationAlone) {
    const std::string good = bytes_of(4000, 'g');
    DownloadJob job = serve("libraries/a.jar", good);
    const std::string bad = bytes_of(4000, 'b');
    // The mirror now serves bytes of the same length that do not match the job's digest.
    mirror_.put("/libraries/a.jar", bad);
    write_text(job.destination, "ancienne version");

    const auto [result, errors] = run_capturing(groups({}, {job}, {}, {}));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::operation_failed, download_failed}));
    const std::string reason = "empreinte inattendue (" + sha1_hex(bad) + ")";
    // Attempts 1 and 2 are logged with their number. The third and last failure is logged without
    // one. Each names the digest actually received.
    EXPECT_THAT(errors, HasSubstr("[jeu] tentative 2 échouée pour " + job.url + " : " + reason));
    EXPECT_THAT(errors, testing::EndsWith("[jeu] " + job.url + " : " + reason + "\n"));
    // The old file stays, and no .part file is left behind.
    EXPECT_EQ(read_text(job.destination), "ancienne version");
    EXPECT_THAT(part_files(), IsEmpty());
    // Three attempts in all.
    EXPECT_EQ(mirror_.requests_to("/libraries/a.jar"), 3u);
}

TEST_F(DownloadEngineTest, AFolderThatCannotBeMadeFailsEachAttempt) {
    // A file stands where the libraries folder should be, so the destination folder cannot be
    // made.
    write_text(game_.path() / "libraries", "un fichier, pas un dossier");
    DownloadJob job = serve("libraries/a.jar", "lib");

    const auto [result, errors] = run_capturing(groups({}, {job}, {}, {}));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, download_failed);
    // The same error on all three attempts, and the file in the way is left unchanged.
    EXPECT_EQ(errors, "[jeu] tentative 1 échouée pour " + job.url + " : Not a directory\n" +
                          "[jeu] tentative 2 échouée pour " + job.url + " : Not a directory\n" +
                          "[jeu] " + job.url + " : Not a directory\n");
    EXPECT_EQ(read_text(game_.path() / "libraries"), "un fichier, pas un dossier");
}

TEST_F(DownloadEngineTest, ACutBodyGivesItsBytesBack) {
    const std::string asset = bytes_of(100'000, 'a');
    DownloadJob cut = serve("assets/objects/aa/aa", asset);
    // Only the first reply is cut; later requests get the whole file.
    mirror_.script("/assets/objects/aa/aa", {{.body = asset, .cut_body = true}});
    // The mods group fails, so the bar stops where the assets left it.
    DownloadJob missing = serve("instance/mods/m.jar", "", Hash::none);
    // A mod with a declared size of 100,000 whose fetch always fails: it makes the byte total
    // 200,000 and stops the bar when the mods group begins.
    missing.size = asset.size();
    mirror_.script("/instance/mods/m.jar", {{.status = 404}, {.status = 404}, {.status = 404}});

    const auto [result, errors] = run_capturing(groups({}, {}, {cut}, {missing}));

    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(read_text(cut.destination) == asset);
    EXPECT_THAT(errors, HasSubstr("[jeu] tentative 1 échouée pour " + cut.url + " : GET "));
    EXPECT_THAT(errors, testing::EndsWith("[jeu] " + missing.url + " : HTTP 404 Not Found\n"));
    // Half of the first attempt was taken back: 100,000 of 200,000 bytes done, not 150,000.
    const auto all = reports();
    const auto mods =
        std::ranges::find(all, std::string("Installation des mods"), &ProgressReport::label);
    ASSERT_NE(mods, all.end());
    // Download progress runs from 15 to 90, a range of 75 points. 100,000 of 200,000 bytes is
    // half, so 15 + 0.5 × 75 = 52.5. Counting the cut attempt's bytes too would give 150,000 bytes
    // and 71.25.
    EXPECT_EQ(mods->percent, 15.0F + 0.5F * 75.0F);
}

TEST_F(DownloadEngineTest, ABodyLongerThanItsSizeStopsThereThreeTimesThenFails) {
    const std::string asset = bytes_of(100'000, 'a');
    DownloadJob job = serve("assets/objects/aa/aa", asset);
    // A mod as large, never fetched (the assets fail first): the asset fills half the bar at most.
    DownloadJob mod = serve("instance/mods/m.jar", bytes_of(100'000, 'm'), Hash::sha256);
    // The right bytes, then 8 MiB more, without a length announced; paced, so that the
    // mirror's count shows where the client stopped reading.
    const MirrorReply longer{.body = asset + bytes_of(8 * 1024 * 1024, 'z'),
                             .unannounced_length = true};
    mirror_.script("/assets/objects/aa/aa", {longer, longer, longer});
    // 10 ms between body pieces keeps the mirror from pushing far ahead of the reader.
    mirror_.set_body_pace(10ms);

    const auto [result, errors] = run_capturing(groups({}, {}, {job}, {mod}));

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::operation_failed, download_failed}));
    const std::string reason = "réponse plus longue que les 100000 octets annoncés";
    EXPECT_EQ(errors, "[jeu] tentative 1 échouée pour " + job.url + " : " + reason + "\n" +
                          "[jeu] tentative 2 échouée pour " + job.url + " : " + reason + "\n" +
                          "[jeu] " + job.url + " : " + reason + "\n");
    // Each attempt stopped reading well under 1 MiB into the 8 MiB extra.
    EXPECT_THAT(mirror_.body_bytes_sent("/assets/objects/aa/aa"),
                ElementsAre(Lt(1024u * 1024), Lt(1024u * 1024), Lt(1024u * 1024)));
    // No part file ever held more than the asset's 100,000 bytes: the bar never went past the
    // asset's half of the byte range.
    for (const ProgressReport& report : reports()) {
        EXPECT_LE(report.percent, 15.0F + 0.5F * 75.0F);
    }
    // Nothing was kept: there is no destination file and no .part file.
    EXPECT_FALSE(fs::exists(job.destination));
    EXPECT_THAT(part_files(), IsEmpty());
    // The assets group failed, so the mods group never started.
    EXPECT_EQ(mirror_.requests_to("/instance/mods/m.jar"), 0u);
}

TEST_F(DownloadEngineTest, AReplyPastItsSizeGivesItsBytesBackAndIsRetried) {
    const std::string asset = bytes_of(100'000, 'a');
    DownloadJob job = serve("assets/objects/aa/aa", asset);
    const std::string longer = asset + bytes_of(8 * 1024 * 1024, 'z');
    // Too long as it arrives, then announced too long by its Content-Length, then right.
    mirror_.script("/assets/objects/aa/aa",
                   {{.body = longer, .unannounced_length = true}, {.body = longer}});
    mirror_.set_body_pace(10ms);
    // The mods group fails, so the bar stops where the assets left it.
    DownloadJob missing = serve("instance/mods/m.jar", "", Hash::none);
    missing.size = asset.size();
    mirror_.script("/instance/mods/m.jar", {{.status = 404}, {.status = 404}, {.status = 404}});

    const auto [result, errors] = run_capturing(groups({}, {}, {job}, {missing}));

    EXPECT_FALSE(result.has_value());
    // The third reply is right and is kept, even though the run then fails on the mod.
    EXPECT_TRUE(read_text(job.destination) == asset);
    EXPECT_THAT(errors,
                testing::StartsWith("[jeu] tentative 1 échouée pour " + job.url +
                                    " : réponse plus longue que les 100000 octets annoncés\n" +
                                    "[jeu] tentative 2 échouée pour " + job.url +
                                    " : Content-Length " + std::to_string(longer.size()) +
                                    " : réponse plus longue que les 100000 octets annoncés\n"));
    EXPECT_THAT(mirror_.body_bytes_sent("/assets/objects/aa/aa"),
                ElementsAre(Lt(1024u * 1024), Lt(1024u * 1024), asset.size()));
    // The bytes of the first attempt were taken back: 100,000 of 200,000 bytes done.
    const auto all = reports();
    const auto mods =
        std::ranges::find(all, std::string("Installation des mods"), &ProgressReport::label);
    ASSERT_NE(mods, all.end());
    EXPECT_EQ(mods->percent, 15.0F + 0.5F * 75.0F);
}

TEST_F(DownloadEngineTest, AnEndlessBodyOfUnknownSizeStopsAtTheCapOfItsKind) {
    const std::string asset = bytes_of(100'000, 'a');
    DownloadJob job = serve("assets/objects/aa/aa", asset);
    // Size unknown, so only the asset cap bounds the reply.
    job.size = 0;
    job.max_bytes = max_asset_bytes;
    // Twice the cap, then the connection closes: a client without the cap reads it all.
    mirror_.script("/assets/objects/aa/aa",
                   {{.body = bytes_of(64 * 1024, 'e'), .repeat_up_to = 2 * max_asset_bytes}});

    const auto [result, errors] = run_capturing(groups({}, {}, {job}, {}));

    ASSERT_TRUE(result.has_value()) << result.error().message;
    // One failure at the cap, then the retry gets the real file and the run succeeds.
    EXPECT_EQ(errors, "[jeu] tentative 1 échouée pour " + job.url +
                          " : réponse plus longue que les 64 Mo admis\n");
    EXPECT_TRUE(read_text(job.destination) == asset);
    // Past the cap, only what the socket buffers held when the client stopped.
    const auto sent = mirror_.body_bytes_sent("/assets/objects/aa/aa");
    // Two requests: the capped one and the good retry.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_GT(sent[0], max_asset_bytes);
    EXPECT_LT(sent[0], max_asset_bytes + 16 * 1024 * 1024);
}

TEST_F(DownloadEngineTest, NeverMoreThanTwelveDownloadsAtOnce) {
    std::vector<DownloadJob> assets;
    assets.reserve(40);
    for (int i = 0; i < 40; ++i) {
        assets.push_back(serve("assets/objects/" + std::to_string(i), bytes_of(150'000, 'a')));
    }
    // The first bodies wait for each other, however slowly the transfers start on this machine;
    // the pace keeps them going while the engine could start more.
    mirror_.hold_bodies_until(max_parallel_downloads);
    mirror_.set_body_pace(30ms);

    ASSERT_TRUE(run(groups({}, {}, assets, {})).has_value());

    EXPECT_EQ(mirror_.requested_paths().size(), 40u);
    // The peak equals the limit. Since bodies are held until that many are open, a lower peak
    // would mean the engine held back, and a higher one would break the limit.
    EXPECT_EQ(mirror_.peak_concurrent_bodies(), max_parallel_downloads);
}

TEST_F(DownloadEngineTest, JobsWithOneDestinationNeverDownloadAtOnce) {
    // Two asset objects sharing a digest are fetched once; another source for the same file
    // waits until the first is in place, then replaces it.
    const std::string first = bytes_of(150'000, 'f');
    const std::string second = bytes_of(150'000, 's');
    DownloadJob a = serve("assets/objects/ab/ab", first);
    DownloadJob b = serve("mirror2/ab", second);
    b.destination = a.destination;
    mirror_.set_body_pace(30ms);

    // a appears twice, and the duplicate is fetched only once. b shares the destination but comes
    // from another URL, so it is fetched after a and replaces it.
    ASSERT_TRUE(run(groups({}, {}, {a, a, b}, {})).has_value());

    // One body at a time: jobs with the same destination never overlap.
    EXPECT_EQ(mirror_.peak_concurrent_bodies(), 1u);
    const auto paths = mirror_.requested_paths();
    ASSERT_THAT(paths, UnorderedElementsAre("/assets/objects/ab/ab", "/mirror2/ab"));
    // The order is that in which the checks finished; the file is the one fetched last.
    EXPECT_TRUE(read_text(a.destination) == (paths.back() == "/mirror2/ab" ? second : first));
}

TEST_F(DownloadEngineTest, SendsTheBearerTokenWhenTheJobHasOne) {
    DownloadJob mod = serve("instance/mods/m.jar", "mod", Hash::sha256);
    mod.bearer_token = "jeton-api";
    DownloadJob library = serve("libraries/a.jar", "lib");

    ASSERT_TRUE(run(groups({}, {library}, {}, {mod})).has_value());

    EXPECT_EQ(mirror_.last_header("/instance/mods/m.jar", "Authorization"), "Bearer jeton-api");
    // A job without a token sends no Authorization header.
    EXPECT_EQ(mirror_.last_header("/libraries/a.jar", "Authorization"), std::nullopt);
}

TEST_F(DownloadEngineTest, UpperCaseExpectedDigestsMatch) {
    DownloadJob library = serve("libraries/a.jar", "lib");
    library.expected_hash.hex = upper(library.expected_hash.hex);
    DownloadJob mod = serve("instance/mods/m.jar", "mod", Hash::sha256);
    mod.expected_hash.hex = upper(mod.expected_hash.hex);

    ASSERT_TRUE(run(groups({}, {library}, {}, {mod})).has_value());

    // Both files are absent, so both are fetched. The run's success shows that the received bytes
    // matched the upper-case digests.
    EXPECT_EQ(mirror_.requested_paths().size(), 2u);
    EXPECT_EQ(read_text(mod.destination), "mod");
}

} // namespace
} // namespace qv::game
