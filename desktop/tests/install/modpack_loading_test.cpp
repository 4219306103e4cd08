/*
 * Exercises load_modpack end to end against a local HTTPS server, with `api_` publishing signed
 * manifests per channel and recording each request it receives. SetUp makes the test CA trusted or
 * skips, starts the server and clears the launcher log. The `load` helper then calls load_modpack
 * with a fixed player token, the temporary game folder and `api_`'s public key, and captures
 * standard error. The tests cover each channel's address and its own cache file, the fallback to
 * that channel's cache when the server fails, the refusal of tampered, unsigned or invalid
 * envelopes, and the rule that a bad fresh reply never overwrites the cache. launcher_texts()
 * shows what reached the user-facing log.
 */
#include "build_config.hpp"
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "core/launcher_log.hpp"
#include "core/text.hpp"
#include "install/modpack_loading.hpp"
#include "standins/community_api.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/log_texts.hpp"
#include "support/modpack_samples.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::game {
namespace {

using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::sample_manifest;
using testing_support::write_text;

// The message expected whenever the server gives no usable reply and the asked channel has no
// usable cache.
constexpr std::string_view community_unreachable =
    "Impossible de joindre le serveur Quorvel. Vérifiez votre connexion.";

class ModpackLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping before server_ starts means no test ever runs against a server whose
        // certificate the client would reject.
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        server_.start();
        // Clearing the log here and again in TearDown keeps launcher_texts() limited to what the
        // current test wrote.
        reset_launcher_log_for_tests();
    }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // The result and what went to standard error meanwhile.
    std::pair<Result<Modpack>, std::string> load(bool beta, const std::string& base = {}) {
        ::testing::internal::CaptureStderr();
        // An empty `base` selects the local server, and a test passes another address to reach
        // nothing. The key comes from `api_`, so verification matches whatever `api_` signs,
        // whatever key is built in.
        auto result = load_modpack(base.empty() ? server_.base_url() : base, "jeton-du-joueur",
                                   game_.path(), beta, api_.modpack_public_key());
        return {std::move(result), ::testing::internal::GetCapturedStderr()};
    }

    std::filesystem::path cache(bool beta) const { return modpack_cache_file(game_.path(), beta); }

    void fail_with(int status, std::string body = {}) {
        // The tests rely on this reply also answering the beta request (/modpack?channel=beta), so
        // one call fails both channels.
        api_.set_reply("/modpack", {.status = status, .body = std::move(body)});
    }

    // Declaration order is construction order: server_ needs ca_ and api_ needs server_, so these
    // members must stay in this order.
    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::CommunityApiStandin api_{server_};
    testing_support::TempFolder game_;
};

TEST_F(ModpackLoadingTest, EachChannelAsksItsAddressAndKeepsItsOwnCache) {
    const std::string release = api_.publish_modpack(sample_manifest(7), false);
    const std::string beta = api_.publish_modpack(sample_manifest(8), true);

    const auto [fresh, err] = load(false);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
    EXPECT_EQ(fresh->revision, 7U);
    // publish_modpack returns the envelope text, and the cache holds the server's reply verbatim.
    EXPECT_EQ(read_text(cache(false)), release);
    // Loading release must not create the beta cache; the beta load below must in turn leave the
    // release cache unchanged.
    EXPECT_FALSE(std::filesystem::exists(cache(true)));

    const auto [fresh_beta, err_beta] = load(true);
    ASSERT_TRUE(fresh_beta.has_value()) << fresh_beta.error().message;
    EXPECT_EQ(fresh_beta->revision, 8U);
    EXPECT_EQ(read_text(cache(true)), beta);
    EXPECT_EQ(read_text(cache(false)), release);

    const auto requests = api_.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].target, "/modpack");
    // Release asks the bare path, while beta adds the channel query. Both requests carry the
    // player token as a Bearer header.
    EXPECT_EQ(requests[1].target, "/modpack?channel=beta");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer jeton-du-joueur");
    }
    EXPECT_EQ(cache(false), game_.path() / "cache" / "modpack.json");
    EXPECT_EQ(cache(true), game_.path() / "cache" / "modpack-beta.json");
    // A successful load writes nothing to the user-facing log.
    EXPECT_TRUE(launcher_texts().empty());
}

// The test presets build in the public half of the stand-in's fixed key, so a test build of the
// launcher installs from the stand-ins with its default key.
TEST_F(ModpackLoadingTest, TheBuiltInKeyAcceptsTheStandinsSignature) {
    // An empty build key means this build embeds none, so the test is skipped rather than failed.
    if (trim_white_space(build::manifest_public_key).empty()) {
        GTEST_SKIP() << "built without QUORVEL_MANIFEST_PUBLIC_KEY";
    }
    EXPECT_EQ(trim_white_space(build::manifest_public_key), api_.modpack_public_key());
    for (const bool beta : {false, true}) {
        SCOPED_TRACE(beta);
        api_.publish_modpack(sample_manifest(beta ? 12 : 11), beta);
        // No key argument is passed, so load_modpack uses its default key; the test expects that
        // default to verify `api_`'s signatures.
        const auto loaded = load_modpack(server_.base_url(), "jeton-du-joueur", game_.path(), beta);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
        EXPECT_EQ(loaded->revision, beta ? 12U : 11U);
    }
    EXPECT_TRUE(launcher_texts().empty());
}

// A 404 means nothing is published. The error is returned directly, with no cache fallback, no log
// line and no change to the cache.
TEST_F(ModpackLoadingTest, NothingPublishedFailsWithoutTouchingTheCache) {
    for (const bool beta : {false, true}) {
        SCOPED_TRACE(beta);
        // This stores, in the asked channel's cache, an envelope published to the other channel.
        // On the first round only beta is published, so the release request has nothing. On the
        // second round beta was already published by the first round, hence the forced 404.
        write_text(cache(beta), api_.publish_modpack(sample_manifest(), !beta));
        if (beta) {
            fail_with(404); // the beta channel was published by the first round
        }
        const auto [result, err] = load(beta);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  command_error(CommandErrorKind::operation_failed,
                                "Le jeu n'est pas encore disponible : aucun modpack n'a été "
                                "publié."));
        EXPECT_EQ(err, "");
        EXPECT_TRUE(launcher_texts().empty());
        // The cache file still starts with {"payload", showing that the written envelope is still
        // in place.
        EXPECT_EQ(read_text(cache(beta)).find("payload"), 2U);
    }
}

// Without a cache, a 500 gives the unreachable message. The HTTP detail goes to the launcher log
// after "Erreur : " and to standard error after "[jeu] ".
TEST_F(ModpackLoadingTest, AServerErrorWithoutCacheCannotReachTheServer) {
    fail_with(500);
    const auto [result, err] = load(false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, community_unreachable);
    EXPECT_EQ(launcher_texts(),
              std::vector<std::string>{"Erreur : GET /modpack : HTTP 500 Internal Server Error"});
    EXPECT_NE(err.find("[jeu] GET /modpack : HTTP 500 Internal Server Error"), std::string::npos);
}

TEST_F(ModpackLoadingTest, NoReplyWithoutCacheNamesTheClientError) {
    // Port 1 on loopback is not expected to answer, so the client fails before any status. The
    // single log line must still carry some client error text after the prefix.
    const auto [result, err] = load(false, "https://127.0.0.1:1");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, community_unreachable);
    const auto texts = launcher_texts();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_TRUE(texts[0].starts_with("Erreur : GET /modpack : ")) << texts[0];
    EXPECT_GT(texts[0].size(), std::string("Erreur : GET /modpack : ").size());
}

// The first loop fills both caches with distinct revisions (4 for release, 9 for beta). Every
// later failing status, including 401 and 403, must return the asked channel's cached revision.
// Only the 500 case has its standard-error line checked word for word.
TEST_F(ModpackLoadingTest, AnyOtherStatusFallsBackToTheChannelsCache) {
    for (const bool beta : {false, true}) {
        SCOPED_TRACE(beta);
        api_.publish_modpack(sample_manifest(beta ? 9 : 4), beta);
        ASSERT_TRUE(load(beta).first.has_value());
    }
    for (const int status : {500, 401, 403, 503}) {
        fail_with(status);
        for (const bool beta : {false, true}) {
            const auto [result, err] = load(beta);
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(result->revision, beta ? 9U : 4U);
            if (status == 500) {
                EXPECT_EQ(err, "[jeu] modpack : API injoignable (HTTP 500 Internal Server Error), "
                               "copie locale utilisée\n");
            }
        }
    }
    EXPECT_TRUE(launcher_texts().empty());
}

// Only the release cache exists. A beta load with the server failing must fail as unreachable
// instead of using the release copy.
TEST_F(ModpackLoadingTest, AnOfflineBetaLoadNeverTakesTheReleaseCopy) {
    api_.publish_modpack(sample_manifest(), false);
    ASSERT_TRUE(load(false).first.has_value());
    fail_with(502);
    const auto [result, err] = load(true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, community_unreachable);
}

TEST_F(ModpackLoadingTest, ATamperedCacheIsRefusedOffline) {
    api_.publish_modpack(sample_manifest(), false);
    ASSERT_TRUE(load(false).first.has_value());
    std::string cached = read_text(cache(false));
    // The replacement has the same length, so only the content changes, yet the stored signature
    // no longer matches.
    cached.replace(cached.find("1.21.1"), 6, "1.21.2");
    write_text(cache(false), cached);
    fail_with(500);
    const auto [result, err] = load(false);
    // The fallback is taken, as the "copie locale utilisée" line shows, but the cached envelope is
    // verified again and refused.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              "La signature du modpack est invalide. Installation refusée par sécurité.");
    EXPECT_NE(err.find("copie locale utilisée"), std::string::npos);
}

TEST_F(ModpackLoadingTest, ABadFreshReplyLeavesTheCacheAsItWas) {
    const std::string kept = api_.publish_modpack(sample_manifest(), false);
    ASSERT_TRUE(load(false).first.has_value());
    // A well-formed envelope signed with a freshly made key, so parsing succeeds but verification
    // with `api_`'s key fails.
    const std::string other_key = testing_support::signed_envelope(
        sample_manifest(99).dump(), generate_ed25519_key_pair().private_key);
    struct Case {
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Réponse du serveur inattendue."},
        {other_key, "La signature du modpack est invalide. Installation refusée par sécurité."},
        {R"({"payload":"{}","signature":null})",
         "Le modpack reçu n'est pas signé. Installation refusée par sécurité."},
    };
    // Each case answers 200 with a bad body. The error comes from that reply with no fallback
    // (standard error never mentions the local copy), and the cache stays byte for byte the first
    // envelope.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fail_with(200, c.body);
        const auto [result, err] = load(false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(err.find("copie locale"), std::string::npos);
        EXPECT_EQ(read_text(cache(false)), kept);
    }
}

TEST_F(ModpackLoadingTest, AVerifiedButInvalidManifestStaysRefusedOffline) {
    json manifest = sample_manifest();
    // This envelope is correctly signed, but its mod file name climbs out of the mods folder, so
    // only validation can refuse it.
    manifest["mods"][0]["file"] = "../escape.jar";
    api_.publish_modpack(manifest, false);
    // At 200 the fresh reply is refused. At 500 the cached copy is read and refused the same way.
    for (const int status : {200, 500}) {
        if (status != 200) {
            fail_with(status);
        }
        const auto [result, err] = load(false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "Le modpack reçu du serveur est invalide.");
    }
    // The verified reply was written to the cache even though validation refused it.
    EXPECT_TRUE(std::filesystem::exists(cache(false)));
}

TEST_F(ModpackLoadingTest, AnUnwritableCacheDoesNotStopTheLoading) {
    // A plain file named cache blocks creating the cache folder. Writing the cache then fails, yet
    // loading succeeds with nothing on standard error or in the launcher log.
    write_text(game_.path() / "cache", "un fichier à la place du dossier");
    api_.publish_modpack(sample_manifest(), false);
    const auto [result, err] = load(false);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(launcher_texts().empty());
}

TEST_F(ModpackLoadingTest, ModFilesAreServedUnderTheirDigest) {
    // add_mod_file returns the SHA-256 hex digest of the content, and `api_` serves the bytes at
    // /modpack/files/<digest>.
    const std::string digest = api_.add_mod_file("PK\x03\x04 jar");
    EXPECT_EQ(digest, sha256_hex("PK\x03\x04 jar"));
    const auto served =
        build_http_client().send(HttpRequest::get(server_.url("/modpack/files/" + digest)));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "PK\x03\x04 jar");
    const auto unknown = build_http_client().send(
        HttpRequest::get(server_.url("/modpack/files/" + std::string(64, '0'))));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->status, 404);
}

} // namespace
} // namespace qv::game
