#include "core/crypto.hpp"
#include "core/http.hpp"
#include "download/fetch_to_file.hpp"
#include "standins/game_mirror.hpp"
#include "support/folder_content.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standins::MirrorReply;
using testing_support::content_of;
using testing_support::FolderContent;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;
using FailureKind = FetchFailure::Kind;

// 200 KiB of distinct bytes: several pieces of the mirror's and of libcurl's.
const std::string served_body = [] {
    // Cycling through 23 letters over 200 KiB: 23 shares no factor with any power of two, so a
    // piece written at the wrong power-of-two offset changes the content.
    std::string bytes(200 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    return bytes;
}();

std::string in_capitals(std::string text) {
    // Used to check that a digest given in uppercase hex is still accepted.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

class FetchToFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        server_.start();
        client_ = HttpClient::create({.connect_timeout = 10s, .idle_timeout = 20s}).value();
    }

    // A job for "mods/pack.jar" beneath the folder, served with `bytes`.
    DownloadJob job_for(const std::string& bytes, ExpectedHash hash) {
        mirror_.put("/pack.jar", bytes);
        // The cap defaults to exactly the body size, so the whole body is allowed; cases lower it
        // by one to cross it.
        return DownloadJob{.expected_hash = std::move(hash),
                           .url = server_.url("/pack.jar"),
                           .destination = destination(),
                           .max_bytes = served_body.size()};
    }

    fs::path destination() const { return root_.path() / "mods" / "pack.jar"; }
    FolderContent mods_folder() const { return content_of(root_.path() / "mods"); }

    // Members are initialised in declaration order: the server needs the CA and the mirror needs
    // the server, so this order must be kept.
    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::GameMirror mirror_{server_};
    // Optional because the client can only be created in SetUp, after the skip check.
    std::optional<HttpClient> client_;
    TempFolder root_;
};

TEST_F(FetchToFileTest, OnlyAWholeFileOfTheExpectedDigestTakesThePlace) {
    struct Case {
        const char* name;
        ExpectedHash hash;
        std::vector<MirrorReply> replies{};
        std::uint64_t max_bytes = served_body.size();
        std::optional<FailureKind> failure{}; // none: the file is in place
    };
    const std::vector<Case> cases = {
        {"SHA-1", ExpectedHash::from_sha1(sha1_hex(served_body))},
        {"SHA-256", ExpectedHash::sha256(sha256_hex(served_body))},
        {"SHA-512 in capitals", ExpectedHash::sha512(in_capitals(sha512_hex(served_body)))},
        {"no digest", {}},
        {"another SHA-1",
         ExpectedHash::from_sha1(sha1_hex("autre")),
         {},
         served_body.size(),
         FailureKind::digest},
        {"another SHA-512",
         ExpectedHash::sha512(sha512_hex("autre")),
         {},
         served_body.size(),
         FailureKind::digest},
        {"refused", {}, {{.status = 404}}, served_body.size(), FailureKind::refused},
        {"announced past the cap",
         {},
         {},
         served_body.size() - 1,
         FailureKind::announced_too_large},
        {"unannounced, past the cap",
         {},
         {{.body = served_body, .unannounced_length = true}},
         served_body.size() - 1,
         FailureKind::too_large},
        {"cut",
         {},
         {{.body = served_body, .cut_body = true}},
         served_body.size(),
         FailureKind::transfer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a folder holding only an old "pack.jar". A success must replace
        // it, and a failure must leave it as it was.
        fs::remove_all(root_.path() / "mods");
        write_text(destination(), "ancien");
        DownloadJob job = job_for(served_body, c.hash);
        // Set after job_for, which always uses the body's full size.
        job.max_bytes = c.max_bytes;
        mirror_.script("/pack.jar", c.replies);

        const auto fetched = fetch_to_file(*client_, job, root_.path());

        if (!c.failure) {
            ASSERT_TRUE(fetched) << fetched.error().text;
            // The exact folder content also shows that no part file is left beside the placed
            // file.
            EXPECT_EQ(mods_folder(), (FolderContent{{"pack.jar", served_body}}));
        } else {
            ASSERT_FALSE(fetched);
            EXPECT_EQ(fetched.error().kind, *c.failure) << fetched.error().text;
            // Only the refused case is checked for the HTTP status it carries.
            if (*c.failure == FailureKind::refused) {
                EXPECT_EQ(fetched.error().status, 404);
            }
            // The old file stays, and no part file beside it.
            EXPECT_EQ(mods_folder(), (FolderContent{{"pack.jar", "ancien"}}));
        }
    }
}

// A destination or part name that could lead out of the destination's folder is refused before
// any request, and nothing is written anywhere.
TEST_F(FetchToFileTest, NamesThatLeaveTheFolderAreRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        fs::path destination;
        std::string part_name;
    };
    const fs::path mods = root_.path() / "mods";
    const std::vector<Case> cases = {
        {"a part name going up", mods / "pack.jar", "../pack.jar.part"},
        {"a part name going down", mods / "pack.jar", "sous/pack.jar.part"},
        {"a part name with NUL", mods / "pack.jar", std::string("pack\0.part", 10)},
        {"the part name \".\"", mods / "pack.jar", "."},
        {"the part name \"..\"", mods / "pack.jar", ".."},
        {"an empty destination name", mods / "", ""},
        {"the destination name \".\"", mods / ".", ".pack.jar.part"},
        {"the destination name \"..\"", mods / "..", ".pack.jar.part"},
        {"a destination name with NUL", mods / std::string("pack\0.jar", 9), ".pack.jar.part"},
    };
    fs::create_directories(mods);
    // Clears the request count, so the final check counts only requests made by this test.
    mirror_.clear_requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job = job_for(served_body, {});
        job.destination = c.destination;

        // Both entry points are given the same names and must refuse them the same way.
        const auto sealed =
            fetch_sealed_file(*client_, job, root_.path(), {.part_name = c.part_name});
        const auto placed = fetch_to_file(*client_, job, root_.path(), {.part_name = c.part_name});

        ASSERT_FALSE(sealed);
        ASSERT_FALSE(placed);
        for (const FetchFailure& failure : {sealed.error(), placed.error()}) {
            EXPECT_EQ(failure.kind, FailureKind::file);
            EXPECT_EQ(failure.error, std::errc::invalid_argument);
        }
    }
    // No request reached the mirror and nothing was written, not even the part file's folder
    // content.
    EXPECT_EQ(mirror_.requests_to("/pack.jar"), 0U);
    EXPECT_EQ(content_of(root_.path()), (FolderContent{{"mods", "/"}}));
    EXPECT_EQ(mods_folder(), FolderContent{});
}

// Each report's `received` must equal the running sum of its pieces, and its `announced` must
// equal the body size; together the pieces add up to the whole body.
TEST_F(FetchToFileTest, ReportsEveryPieceWithTheAnnouncedLength) {
    std::vector<FetchProgress> reports;
    const FetchOptions options{
        .on_progress = [&](const FetchProgress& progress) { reports.push_back(progress); }};

    ASSERT_TRUE(fetch_to_file(*client_, job_for(served_body, {}), root_.path(), options));

    ASSERT_FALSE(reports.empty());
    std::uint64_t sum = 0;
    for (const FetchProgress& report : reports) {
        sum += report.piece;
        EXPECT_EQ(report.received, sum);
        EXPECT_EQ(report.announced, served_body.size());
    }
    EXPECT_EQ(sum, served_body.size());
}

TEST_F(FetchToFileTest, ALinkInPlaceOfThePartFileIsReplacedNotFollowed) {
    const TempFolder outside;
    write_text(outside.path() / "cible", "hors du dossier");
    fs::create_directories(root_.path() / "mods");
    // A link to a file outside the root sits where the part file goes.
    fs::create_symlink(outside.path() / "cible", root_.path() / "mods" / ".pack.jar.part");

    ASSERT_TRUE(fetch_to_file(*client_, job_for(served_body, {}), root_.path(),
                              {.part_name = ".pack.jar.part"}));

    // The fetch succeeds, the link is replaced, and the file outside keeps its text.
    EXPECT_EQ(mods_folder(), (FolderContent{{"pack.jar", served_body}}));
    EXPECT_EQ(read_text(outside.path() / "cible"), "hors du dossier");
}

TEST_F(FetchToFileTest, ALinkInPlaceOfTheFolderLeadsNowhereOutside) {
    const TempFolder outside;
    // "mods" itself is a link to a folder outside the root.
    fs::create_directory_symlink(outside.path(), root_.path() / "mods");

    ASSERT_TRUE(fetch_to_file(*client_, job_for(served_body, {}), root_.path()));

    EXPECT_EQ(content_of(outside.path()), FolderContent{});
    // The outside folder stays empty while "mods" shows the file, so the link was replaced by a
    // real folder.
    EXPECT_EQ(mods_folder(), (FolderContent{{"pack.jar", served_body}}));
}

TEST_F(FetchToFileTest, ASealedFileWaitsUnderItsPartNameUntilPlaced) {
    DownloadJob job = job_for(served_body, ExpectedHash::sha256(sha256_hex(served_body)));
    job.executable = true;
    {
        auto sealed = fetch_sealed_file(*client_, job, root_.path());
        ASSERT_TRUE(sealed) << sealed.error().text;
        // Without a part name, the sealed file waits beside the destination under the
        // destination's name plus ".part".
        EXPECT_EQ(sealed->path(), root_.path() / "mods" / "pack.jar.part");
        EXPECT_EQ(sealed->size(), served_body.size());
        // `executable` on the job gives the waiting file owner execute permission.
        EXPECT_NE(fs::status(sealed->path()).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        EXPECT_EQ(mods_folder(), (FolderContent{{"pack.jar.part", served_body}}));
    }
    // Not placed: gone with the object.
    EXPECT_EQ(mods_folder(), FolderContent{});

    auto sealed = fetch_sealed_file(*client_, job, root_.path());
    ASSERT_TRUE(sealed);
    // place reports success with a value that tests false, and can give the file a name other than
    // the destination's.
    ASSERT_FALSE(sealed->place("final.jar"));
    EXPECT_EQ(mods_folder(), (FolderContent{{"final.jar", served_body}}));
}

TEST_F(FetchToFileTest, ATricklingServerEndsUnderTheFloorOrPastTheDeadline) {
    struct Case {
        const char* name;
        std::chrono::milliseconds deadline;
        HttpSpeedFloor floor;
        const char* cause;
    };
    // A 64 KiB piece every 400 ms: about 160 KiB/s.
    const std::vector<Case> cases = {
        {"under the floor",
         fetch_deadline,
         {.bytes_per_second = 1024 * 1024, .window = 1s},
         "too slow"},
        {"over the floor, past the deadline",
         1s,
         {.bytes_per_second = 1, .window = 60s},
         "timed out"},
    };
    // The mirror sends one piece every 400 ms. Four pieces are needed for 200 KiB at 64 KiB each,
    // about 1.2 to 1.6 s, which is past the 1 s deadline of the second case.
    mirror_.set_body_pace(400ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fetched = fetch_to_file(*client_, job_for(served_body, {}), root_.path(), {},
                                           c.deadline, c.floor);

        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().kind, FailureKind::transfer);
        // The cause is matched as a substring of the failure text.
        EXPECT_NE(fetched.error().text.find(c.cause), std::string::npos) << fetched.error().text;
        EXPECT_EQ(mods_folder(), FolderContent{});
    }
}

} // namespace
} // namespace qv::game
