/*
 * Tests how the launcher keeps a device key pair in its data folder and registers it with the
 * community API. DeviceFilesTest drives load_or_create_device through a HeadlessShell over a
 * temporary folder, capturing standard error and the launcher log. It checks that device.json and
 * device.pk8 are made once, reused, and replaced together on damage or odd entries. DeviceName
 * checks how the display name is chosen. DeviceRegistrationTest adds a local HTTPS test server and
 * checks the two POST requests of register_device and which certificate replies count.
 */
#include "core/crypto.hpp"
#include "core/http.hpp"
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "launch/device.hpp"
#include "standins/community_api.hpp"
#include "standins/standin_server.hpp"
#include "standins/test_certificate_authority.hpp"
#include "support/headless_shell.hpp"
#include "support/log_texts.hpp"
#include "support/odd_entries.hpp"
#include "support/standin_trust.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::game {
namespace {

namespace fs = std::filesystem;
using testing_support::launcher_texts;
using testing_support::read_text;
using testing_support::write_text;

// The 16 bytes every device.pk8 must start with, given with an explicit length because the literal
// holds a zero byte that would otherwise end the string; the other 32 of the file's 48 bytes are
// the seed.
const std::string pkcs8_prefix("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20",
                               16);

// Permission bits of the entry itself: lstat does not follow a link, and the mask drops the
// file-type bits, so 0600 means owner read and write only.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777U;
}

class DeviceFilesTest : public ::testing::Test {
  protected:
    // The launcher log is global, so it is emptied before and after each test to keep texts from
    // one test out of the next.
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    // The device, with what went to standard error meanwhile.
    std::pair<std::optional<Device>, std::string> load(Shell& app) {
        ::testing::internal::CaptureStderr();
        // The capture covers only this call and is ended before returning, so later output is not
        // swallowed.
        auto device = load_or_create_device(app);
        return {std::move(device), ::testing::internal::GetCapturedStderr()};
    }

    // A device made or reused in silence.
    Device load_quietly() {
        // Silent means nothing on standard error and nothing in the launcher log; value() throws
        // when no device was made, failing the test there.
        auto [device, err] = load(shell_);
        EXPECT_EQ(err, "");
        EXPECT_TRUE(launcher_texts().empty());
        return device.value();
    }

    // Both files sit directly in the data folder the shell gives.
    fs::path meta_file() const { return data_.path() / "device.json"; }
    fs::path key_file() const { return data_.path() / "device.pk8"; }

    // The two files hold the device: device.json in its exact form, device.pk8 the owner-only
    // PKCS#8 form of the seed whose public key device.json names.
    void expect_files_of(const Device& device) {
        EXPECT_EQ(device.key_file, key_file());
        // A key_id is 16 lowercase hex digits; the damage cases below expect any other form to be
        // rejected.
        ASSERT_EQ(device.key_id.size(), 16U);
        EXPECT_EQ(device.key_id.find_first_not_of("0123456789abcdef"), std::string::npos);
        // 44 base64 characters, the padded encoding of a 32-byte public key (ceil(32 / 3) * 4 =
        // 44).
        ASSERT_EQ(device.public_key.size(), 44U);
        // The exact pretty form: a two-space indent, key_id before public_key, and no trailing
        // line feed.
        EXPECT_EQ(read_text(meta_file()), "{\n  \"key_id\": \"" + device.key_id +
                                              "\",\n  \"public_key\": \"" + device.public_key +
                                              "\"\n}");
        const std::string key = read_text(key_file());
        ASSERT_EQ(key.size(), 48U);
        EXPECT_EQ(key.substr(0, 16), pkcs8_prefix);
        // The seed after the prefix must derive the very public key device.json names, which ties
        // the two files together.
        EXPECT_EQ(ed25519_public_key_of(key.substr(16)), decode_base64(device.public_key));
        EXPECT_EQ(mode_of(key_file()), 0600U);
        // No temporary file is left beside them.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data_.path())) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator order is unspecified, so names are sorted before comparing.
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"device.json", "device.pk8"}));
    }

    // data_ is declared before shell_, so the folder exists when the shell is built over its path
    // and outlives it on destruction.
    testing_support::TempFolder data_;
    HeadlessShell shell_{data_.path()};
};

TEST_F(DeviceFilesTest, TheFirstLoadMakesTheKeyAndTheSecondKeepsIt) {
    const Device made = load_quietly();
    expect_files_of(made);
    const std::string meta = read_text(meta_file());
    const std::string key = read_text(key_file());

    // A second load must return the same device and leave both files byte for byte as they were,
    // not rewrite them.
    const Device kept = load_quietly();
    EXPECT_EQ(kept, made);
    EXPECT_EQ(read_text(meta_file()), meta);
    EXPECT_EQ(read_text(key_file()), key);
}

TEST_F(DeviceFilesTest, TheDataFolderIsMadeOwnerOnlyWhenMissing) {
    // A data folder that does not exist yet, one level below the temporary folder.
    HeadlessShell nested(data_.path() / "com.quorvel.portal");
    auto [device, err] = load(nested);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(err, "");
    // Made with mode 0700, so only the owner may list or enter it.
    EXPECT_EQ(mode_of(data_.path() / "com.quorvel.portal"), 0700U);
    EXPECT_EQ(device->key_file, data_.path() / "com.quorvel.portal" / "device.pk8");
}

TEST_F(DeviceFilesTest, MoreKeysInDeviceJsonAndAnyOrderStillReadTheSameDevice) {
    const Device made = load_quietly();
    // Extra keys, a reordered object and a trailing line feed; only key_id and public_key are
    // expected to be read.
    write_text(meta_file(), R"({"note": "x", "public_key": ")" + made.public_key +
                                R"(", "key_id": ")" + made.key_id + "\"}\n");
    EXPECT_EQ(load_quietly(), made);
}

// Any damage, and any disagreement between the two files, costs the old key: a new pair
// replaces both files, so the launcher never registers one key and hands the game another.
TEST_F(DeviceFilesTest, ADamagedOrMismatchedPairIsReplacedByANewOne) {
    // The seed of an unrelated pair, so it cannot derive the stored public key.
    const auto other_seed = [] { return generate_ed25519_key_pair().private_key; };
    const auto meta_with = [](const std::string& key_id, const std::string& public_key) {
        // A well-formed device.json with chosen values, so only the field a case names is wrong.
        return dump_pretty(json{{"key_id", key_id}, {"public_key", public_key}});
    };
    struct Case {
        const char* what;
        std::function<void(const Device& old)> damage;
    };
    // Truncating to 47 bytes and adding one byte both break the exact 48-byte size. The link case
    // points to an unchanged good copy, so it is refused for being a link, not for its content.
    const std::vector<Case> cases = {
        {"device.pk8 deleted", [&](const Device&) { fs::remove(key_file()); }},
        {"device.json deleted", [&](const Device&) { fs::remove(meta_file()); }},
        {"device.json emptied", [&](const Device&) { write_text(meta_file(), ""); }},
        {"device.json not JSON", [&](const Device&) { write_text(meta_file(), "{key_id"); }},
        {"device.json without public_key",
         [&](const Device& old) {
             write_text(meta_file(), json{{"key_id", old.key_id}}.dump());
         }},
        {"key_id not of this launcher's form",
         [&](const Device& old) { write_text(meta_file(), meta_with("../../x", old.public_key)); }},
        {"key_id in upper case",
         [&](const Device& old) {
             write_text(meta_file(), meta_with("ABCDEF0123456789", old.public_key));
         }},
        {"public_key of another key",
         [&](const Device& old) {
             write_text(
                 meta_file(),
                 meta_with(old.key_id, encode_base64(generate_ed25519_key_pair().public_key)));
         }},
        {"device.pk8 truncated",
         [&](const Device&) { write_text(key_file(), read_text(key_file()).substr(0, 47)); }},
        {"device.pk8 one byte longer",
         [&](const Device&) { write_text(key_file(), read_text(key_file()) + "x"); }},
        {"device.pk8 empty", [&](const Device&) { write_text(key_file(), ""); }},
        {"device.pk8 with another prefix",
         [&](const Device&) {
             std::string key = read_text(key_file());
             // Changes only the first prefix byte and keeps the size at 48.
             key[0] = '\x31';
             write_text(key_file(), key);
         }},
        {"device.pk8 with another seed",
         [&](const Device&) { write_text(key_file(), pkcs8_prefix + other_seed()); }},
        {"device.pk8 a link to a good copy",
         [&](const Device&) {
             fs::rename(key_file(), data_.path() / "copy.pk8");
             fs::create_symlink(data_.path() / "copy.pk8", key_file());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data folder, so a pair left by the previous case cannot
        // be reused.
        fs::remove_all(data_.path());
        fs::create_directory(data_.path());
        const Device old = load_quietly();
        const std::string old_key = read_text(key_file());

        c.damage(old);
        const Device made = load_quietly();
        // The new pair shares nothing with the old one, even when only device.json was harmed.
        EXPECT_NE(made.key_id, old.key_id);
        EXPECT_NE(made.public_key, old.public_key);
        EXPECT_NE(read_text(key_file()), old_key);
        // The copy must go before expect_files_of, which allows only the two device files in the
        // folder; remove just returns false when no copy was made.
        fs::remove(data_.path() / "copy.pk8");
        expect_files_of(made);
        // The replacement itself must be kept by the next load.
        EXPECT_EQ(load_quietly(), made);
    }
}

// An entry that is not a regular file in the place of either file (a link included, even to a good
// copy) is answered at once as damaged: a new pair replaces it, unless a folder stands in the way.
TEST_F(DeviceFilesTest, AFileThatIsNotAFileIsAnsweredAtOnceAsDamaged) {
    using testing_support::OddEntry;
    for (const fs::path& file : {key_file(), meta_file()}) {
        for (const OddEntry kind : testing_support::odd_entries) {
            SCOPED_TRACE(file.filename().string() + " as " +
                         std::string(testing_support::odd_entry_name(kind)));
            fs::remove_all(data_.path());
            fs::create_directory(data_.path());
            // The log is emptied per round so load_quietly can demand an empty one.
            reset_launcher_log_for_tests();
            const Device old = load_quietly();
            const fs::path copy = data_.path() / ("copy-" + file.filename().string());
            // The good file moves aside and the odd entry takes its place; the copy is also handed
            // to make_odd_entry.
            fs::rename(file, copy);
            // A kind that cannot be made is skipped, and only a device node may fail that way.
            if (!testing_support::make_odd_entry(file, kind, copy)) {
                ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
                continue;
            }

            std::optional<Device> loaded;
            // The load runs under answers_at_once, checked against the entry in the file's place,
            // so a load that waits on that entry fails the test.
            ASSERT_TRUE(
                testing_support::answers_at_once([&] { loaded = load(shell_).first; }, file));

            // A folder in the file's place is not replaced and gives no device.
            if (kind == OddEntry::folder) {
                EXPECT_EQ(loaded, std::nullopt);
                continue;
            }
            ASSERT_TRUE(loaded);
            EXPECT_NE(loaded->key_id, old.key_id);
            // The moved-aside copy goes before expect_files_of counts the folder's entries.
            fs::remove(copy);
            expect_files_of(*loaded);
        }
    }
}

TEST_F(DeviceFilesTest, SetUpFailuresGoToTheLogsAndGiveNoDevice) {
    struct Case {
        const char* what;
        std::function<fs::path()> prepare; // the data folder the shell gives
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"the data folder lies under a file",
         [&] {
             write_text(data_.path() / "fichier", "x");
             // No folder can be made under a regular file, so the cause is the system's "Not a
             // directory" text.
             return data_.path() / "fichier" / "donnees";
         },
         "Not a directory"},
        // A folder where a file belongs: the rename over it fails.
        {"device.pk8 cannot be written",
         [&] {
             fs::create_directories(key_file() / "occupe");
             return data_.path();
         },
         "Is a directory"},
        {"device.json cannot be written",
         [&] {
             fs::create_directories(meta_file() / "occupe");
             return data_.path();
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data_.path());
        fs::create_directory(data_.path());
        reset_launcher_log_for_tests();
        HeadlessShell app(c.prepare());
        auto [device, err] = load(app);
        EXPECT_FALSE(device.has_value());
        // The cause is told twice: once on standard error with the [jeu] prefix and once in the
        // launcher log as an error line.
        EXPECT_EQ(err, std::string("[jeu] ") + c.cause + "\n");
        EXPECT_EQ(launcher_texts(), std::vector<std::string>{std::string("Erreur : ") + c.cause});
    }
    // device.json failed after the new key was written.
    EXPECT_EQ(read_text(key_file()).size(), 48U);

    // With no data folder at all, the load fails with its own message.
    reset_launcher_log_for_tests();
    // A shell built with no path offers no data folder.
    HeadlessShell without_folder;
    auto [device, err] = load(without_folder);
    EXPECT_FALSE(device.has_value());
    EXPECT_EQ(err, "[jeu] aucun dossier de données\n");
    EXPECT_EQ(launcher_texts(), std::vector<std::string>{"Erreur : aucun dossier de données"});
}

TEST(DeviceName, TheFirstUsableNameThenTheSystem) {
    using Names = std::vector<std::optional<std::string>>;
    // The first candidate that is set and valid UTF-8 is taken, followed by the system in
    // parentheses. An empty but set value counts as usable, bytes that are not valid UTF-8 make a
    // candidate be skipped, and with none usable the generic name is used.
    const std::vector<std::pair<Names, std::string>> cases = {
        {{"PC-SALON", "alice", "bob"}, "PC-SALON (Linux)"},
        {{std::nullopt, "alice", "bob"}, "alice (Linux)"},
        {{std::nullopt, std::nullopt, "bob"}, "bob (Linux)"},
        {{std::nullopt, "", "bob"}, " (Linux)"}, // an empty value is set
        {{"\xff\xfe", "alice", "bob"}, "alice (Linux)"},
        {{std::nullopt, "\xc3", "\xc3\xa9lodie"}, "\xc3\xa9lodie (Linux)"},
        {{std::nullopt, std::nullopt, std::nullopt}, "Appareil (Linux)"},
    };
    for (const auto& [names, expected] : cases) {
        EXPECT_EQ(device_name_from(names), expected);
    }

    // host is zero-filled and one byte is held back from gethostname, so the text stays terminated
    // even if the name is cut; device_name() is expected to take the host name first.
    std::array<char, 256> host{};
    ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
    EXPECT_EQ(device_name(), std::string(host.data()) + " (Linux)");
}

class DeviceRegistrationTest : public DeviceFilesTest {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so a skipped test starts neither the server nor the base
        // SetUp.
        if (!testing_support::trust_standins(ca_)) {
            GTEST_SKIP() << "only a test build trusts the stand-ins' CA";
        }
        server_.start();
        DeviceFilesTest::SetUp();
    }

    // The certificate, with what went to standard error meanwhile.
    std::pair<std::optional<std::string>, std::string> enrol(const Device& device,
                                                             std::string_view base = {}) {
        ::testing::internal::CaptureStderr();
        // An empty base means the local server; the player token is fixed so the requests can be
        // checked.
        auto cert = register_device(build_http_client(), base.empty() ? server_.base_url() : base,
                                    "jeton-du-joueur", device);
        return {std::move(cert), ::testing::internal::GetCapturedStderr()};
    }

    std::string cert_path(const Device& device) const {
        return "/devices/" + device.key_id + "/cert";
    }

    // The two requests of one registration, checked, from `first` on.
    void expect_registration_requests(const Device& device, std::size_t first = 0) {
        // requests() lists every request the server got, in order, so a second registration's pair
        // starts at index 2.
        const auto requests = api_.requests();
        // Exactly two requests after first, one registration and one certificate request, with
        // nothing retried.
        ASSERT_EQ(requests.size(), first + 2);
        const auto& registration = requests[first];
        EXPECT_EQ(registration.method, "POST");
        EXPECT_EQ(registration.target, "/devices");
        EXPECT_EQ(registration.header("Authorization"), "Bearer jeton-du-joueur");
        EXPECT_EQ(registration.header("Content-Type"), "application/json");
        // Compact JSON with keys in alphabetical order, and the name device_name() gives.
        EXPECT_EQ(registration.body, R"({"keyId":")" + device.key_id + R"(","name":")" +
                                         device_name() + R"(","publicKey":")" + device.public_key +
                                         R"("})");
        const auto& cert = requests[first + 1];
        EXPECT_EQ(cert.method, "POST");
        EXPECT_EQ(cert.target, cert_path(device));
        EXPECT_EQ(cert.header("Authorization"), "Bearer jeton-du-joueur");
        // The certificate request has an empty body; the key_id in its path says which device is
        // meant.
        EXPECT_EQ(cert.body, "");
    }

    // Members are built in declaration order: the server needs the CA, and the API handler needs
    // the server.
    standins::TestCertificateAuthority ca_;
    standins::StandinServer server_{ca_};
    standins::CommunityApiStandin api_{server_};
};

TEST_F(DeviceRegistrationTest, EachLaunchRegistersTheKeyAndGetsAFreshCertificate) {
    const Device device = load_quietly();
    const auto [cert, err] = enrol(device);
    ASSERT_TRUE(cert.has_value());
    // At least 16 characters; the content itself is not checked here.
    EXPECT_GE(cert->size(), 16U);
    EXPECT_EQ(err, "");
    expect_registration_requests(device);

    const Device again = load_quietly();
    EXPECT_EQ(again, device);
    const auto [second, second_err] = enrol(again);
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(second_err, "");
    // Each launch sends the pair again, even for a device registered before.
    expect_registration_requests(device, 2);
    EXPECT_TRUE(launcher_texts().empty());
}

TEST_F(DeviceRegistrationTest, ARefusedRegistrationIsToldAndTheCertificateStillAskedFor) {
    const Device device = load_quietly();
    ASSERT_TRUE(enrol(device).first.has_value()); // registered before
    // Each failing status from the registration is told on standard error with its status line,
    // yet the certificate is still asked for and returned; 599 has no reason phrase, so a
    // placeholder appears.
    for (const auto& [status, line] : std::vector<std::pair<int, std::string>>{
             {409, "409 Conflict"},
             {500, "500 Internal Server Error"},
             {302, "302 Found"}, // no Location: the reply itself
             {599, "599 <unknown status code>"}}) {
        SCOPED_TRACE(status);
        const std::size_t before = api_.requests().size();
        // Only the /devices reply changes; the certificate reply stays as the server gives it.
        api_.set_reply("/devices", {.status = status, .body = R"({"error":"non"})"});
        const auto [cert, err] = enrol(device);
        EXPECT_TRUE(cert.has_value());
        EXPECT_EQ(err, "[device] enregistrement refusé par l'API (" + line + ")\n");
        // before is the request count ahead of this enrol, so only its own two requests are
        // checked.
        expect_registration_requests(device, before);
    }
    EXPECT_TRUE(launcher_texts().empty());
}

TEST_F(DeviceRegistrationTest, AnUnreachableApiIsToldOnceAndGivesNoCertificate) {
    const Device device = load_quietly();
    // Nothing is expected to answer on port 1 of the loopback address, so the first request cannot
    // be sent.
    const auto [cert, err] = enrol(device, "https://127.0.0.1:1");
    EXPECT_FALSE(cert.has_value());
    const std::string prefix =
        "[device] API injoignable pour l'enregistrement de l'appareil : POST "
        "https://127.0.0.1:1/devices";
    // Only the prefix is fixed, since the rest is the client's error text; a single line feed, at
    // the end, means one line.
    EXPECT_EQ(err.substr(0, prefix.size()), prefix);
    EXPECT_EQ(std::ranges::count(err, '\n'), 1);
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_TRUE(launcher_texts().empty());
}

// No usable certificate: the game starts without the device properties, and nothing is said.
TEST_F(DeviceRegistrationTest, AnUnusableCertificateReplyGivesNoneInSilence) {
    struct Case {
        const char* what;
        standins::CannedReply reply;
    };
    // A certificate needs a success status and a JSON object with a string cert and an integer
    // exp, in a complete body within the reply cap; a cert of 64 KiB is expected to exceed that
    // cap.
    const std::vector<Case> cases = {
        {"not found", {.status = 404, .body = R"({"error":"Appareil inconnu."})"}},
        {"server error", {.status = 500, .body = R"({"cert":"abcdefghijklmnop","exp":1})"}},
        {"no cert", {.body = R"({"exp":1767225600})"}},
        {"cert not a text", {.body = R"({"cert":5,"exp":1767225600})"}},
        {"no exp", {.body = R"({"cert":"abcdefghijklmnop"})"}},
        {"exp a fraction", {.body = R"({"cert":"abcdefghijklmnop","exp":1.5})"}},
        {"exp a text", {.body = R"({"cert":"abcdefghijklmnop","exp":"1767225600"})"}},
        {"not JSON", {.body = "<html></html>"}},
        {"a list", {.body = R"([{"cert":"abcdefghijklmnop","exp":1}])"}},
        {"body cut short", {.body = R"({"cert":"abcdefghijklmnop","exp":1})", .cut_body = true}},
        {"body over the cap",
         {.body = R"({"cert":")" + std::string(64 * 1024, 'A') + R"(","exp":1})"}},
    };
    const Device device = load_quietly();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        api_.set_reply(cert_path(device), c.reply);
        const auto [cert, err] = enrol(device);
        EXPECT_FALSE(cert.has_value());
        // Unlike a refused registration, none of these prints anything.
        EXPECT_EQ(err, "");
    }
    EXPECT_TRUE(launcher_texts().empty());
}

TEST_F(DeviceRegistrationTest, TheCertificateIsTakenUnreadWhateverElseTheReplyHolds) {
    const Device device = load_quietly();
    // 201 counts as success, and surrounding spaces, extra keys and a negative integer exp are
    // accepted; the cert string comes back byte for byte, line feed included, without being
    // decoded.
    api_.set_reply(cert_path(device),
                   {.status = 201,
                    .body = R"( {"issuer":"quorvel","cert":"Q2VydGlmaWNhdA==\n+/","exp":-5} )"});
    const auto [cert, err] = enrol(device);
    EXPECT_EQ(cert, "Q2VydGlmaWNhdA==\n+/");
    EXPECT_EQ(err, "");
}

} // namespace
} // namespace qv::game
