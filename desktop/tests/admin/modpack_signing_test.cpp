/*
 * Tests the modpack signing commands against the system keyring, reached through the Secret
 * Service. They cover creating the key once and what happens with a bad, locked, slow or absent
 * keyring. Publishing is tested end to end: a prepare request, validation of each text as the
 * players' launcher would read it, Ed25519 signing, then the publish request, whose served
 * envelope must pass the launcher's own verification. Tests that need a keyring call
 * `inside_private_keyring`: the first run reruns the test on a private bus and returns early, and
 * only the rerun does the work. The other tests run in the plain test environment, where no Secret
 * Service answers.
 */
#include "admin/modpack_signing.hpp"
#include "admin/staff_fixture.hpp"
#include "app/dispatcher.hpp"
#include "core/settings.hpp"
#include "install/modpack.hpp"
#include "platform/secret_store.hpp"
#include "support/keyring_session.hpp"
#include "support/modpack_samples.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qv::admin {
namespace {

using testing_support::CommandAnswer;
using testing_support::in_rerun;
using testing_support::invalid_session_failure;
using testing_support::operation_failure;
using testing_support::sample_manifest;
using testing_support::StaffTest;
using testing_support::TempFolder;

// The message shared by every publication that cannot get a key to sign with, whatever the prepare
// reply said about signing.
const std::string key_required =
    "Le serveur exige un modpack signé : créez d'abord votre clé de signature (carte « Signature "
    "du modpack »).";

class ModpackSigning : public StaffTest {
  protected:
    // True in the rerun inside a private keyring; false in the first run, which has just run
    // the test there and reported it.
    bool inside_private_keyring() {
        // In the rerun the private keyring is already running, so the test body goes ahead.
        if (in_rerun()) {
            return true;
        }
        // The scratch folder lasts only as long as the rerun and is deleted when this function
        // returns.
        TempFolder scratch;
        testing_support::rerun_in_private_keyring(scratch.path());
        return false;
    }

    std::optional<std::string> stored_entry() {
        // The result is either an error or an optional entry; an error is reported as a test
        // failure and then treated like no entry.
        auto found = platform::lookup_secret(signing_key_service, signing_key_user);
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::nullopt;
    }

    // Returns the command's value whether or not it resolved, so a failure shows up as a failure
    // object that no expected status can equal.
    json status() { return call("admin_signing_status").value; }

    // The keyring's items under the key's names, unlocked then locked, as the Secret Service
    // lists them without unlocking anything.
    static std::string keyring_entries() {
        // SearchItems returns two arrays of item paths, unlocked items first and locked ones
        // second, and does not unlock anything to list them.
        return testing_support::session_bus_call(
            "--dest org.freedesktop.secrets --object-path /org/freedesktop/secrets --method "
            "org.freedesktop.Secret.Service.SearchItems "
            "\"{'service': 'com.quorvel.portal', 'username': 'manifest-signing-key'}\"");
    }

    // The process that serves the Secret Service on the private bus.
    static pid_t keyring_daemon() {
        // An owner of 0 means no process holds the name; `SlowKeyring` treats that as a failure
        // too.
        const pid_t daemon = testing_support::session_bus_name_owner("org.freedesktop.secrets");
        if (daemon == 0) {
            ADD_FAILURE() << "no process serves the Secret Service";
        }
        return daemon;
    }

    // The parsed body of the first request sent to `target`. It is null when no such request
    // exists, and a string when the body is not JSON.
    json last_body(std::string_view target) const {
        for (const auto& request : api_.requests()) {
            if (request.target == target) {
                return parse_json_strict(request.body).value_or(json("not JSON"));
            }
        }
        return nullptr;
    }
};

TEST_F(ModpackSigning, TheKeyIsCreatedOnceAndKeptInTheKeyring) {
    if (!inside_private_keyring()) {
        return;
    }
    // A fresh private keyring holds no key.
    EXPECT_EQ(status(), (json{{"publicKey", nullptr}}));

    const auto generated = call("admin_signing_generate");
    ASSERT_TRUE(generated.resolved) << generated.value;
    const std::string public_key = generated.value.at("publicKey");
    // 44 characters is the Base64 length of 32 bytes: ceil(32 / 3) * 4 = 44.
    EXPECT_EQ(public_key.size(), 44U);
    EXPECT_EQ(status(), generated.value);
    // The entry holds the seed's Base64, whose public half is the one shown.
    const auto entry = stored_entry();
    ASSERT_TRUE(entry);
    // The stored seed's public half must match the key the command showed.
    EXPECT_EQ(encode_base64(ed25519_public_key_of(decode_base64(*entry).value()).value()),
              public_key);

    // A second generation is refused, logged, and leaves the stored entry and the status
    // unchanged.
    const auto [again, errors] = call_capturing("admin_signing_generate");
    EXPECT_EQ(again.value, operation_failure("Une clé de signature existe déjà."));
    expect_logged(errors, "clé déjà présente");
    EXPECT_EQ(stored_entry(), entry);
    EXPECT_EQ(status(), generated.value);
    // The key commands use only the keyring and never contact the API.
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(ModpackSigning, AnEntryThatIsNotAKeyCountsAsNoneAndIsReplaced) {
    if (!inside_private_keyring()) {
        return;
    }
    // Too short (31 bytes), too long (33 bytes), cut to 43 characters (no longer valid Base64),
    // and text that is not Base64 at all: each counts as no key.
    for (const std::string& entry :
         {encode_base64(std::string(31, 'k')), encode_base64(std::string(33, 'k')),
          encode_base64(std::string(32, 'k')).substr(0, 43), std::string("pas du Base64 !")}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(platform::store_secret(signing_key_service, signing_key_user, entry));
        EXPECT_EQ(status(), (json{{"publicKey", nullptr}}));
        const auto generated = call("admin_signing_generate");
        ASSERT_TRUE(generated.resolved) << generated.value;
        // Generation replaced the bad entry instead of refusing because one existed.
        EXPECT_NE(stored_entry(), entry);
        EXPECT_EQ(status(), generated.value);
        // The entry is cleared after each case so the next bad entry starts from an empty keyring.
        ASSERT_TRUE(platform::clear_secret(signing_key_service, signing_key_user));
    }
}

// A keyring that holds a key but is locked is not a keyring without a key: the key is neither
// shown nor replaced.
TEST_F(ModpackSigning, ALockedKeyringIsReportedAndItsKeyKept) {
    if (!inside_private_keyring()) {
        return;
    }
    const auto generated = call("admin_signing_generate");
    ASSERT_TRUE(generated.resolved) << generated.value;
    // Locks the login collection, where the generated key was stored, over the session bus.
    ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                          "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                          "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
              0);
    // Recorded so the end of the test can show the commands neither unlocked nor replaced
    // anything.
    const std::string entries_before = keyring_entries();
    // One item, now among the locked ones.
    ASSERT_NE(
        entries_before.find("(@ao [], [objectpath '/org/freedesktop/secrets/collection/login/"),
        std::string::npos)
        << entries_before;

    // A locked keyring makes generation fail instead of creating a second key over the hidden one.
    const auto [refused, errors] = call_capturing("admin_signing_generate");
    EXPECT_EQ(refused.value, operation_failure("Trousseau du système inaccessible."));
    expect_logged(errors, "trousseau : lecture du trousseau du système : le trousseau du système "
                          "est verrouillé");
    // Cleared so the status call's log is separate from the generation's.
    reset_launcher_log_for_tests();
    const auto [shown, shown_errors] = call_capturing("admin_signing_status");
    // The locked key is not shown; the status reports no key while leaving the item in place.
    EXPECT_EQ(shown.value, (json{{"publicKey", nullptr}}));
    // The status call did not unlock the item or add one.
    EXPECT_EQ(keyring_entries(), entries_before);
}

// The keyring's daemon, stopped: every call to the Secret Service waits until it goes on, as with
// a keyring that takes long to answer. It goes on 2 s after it stopped, once released.
class SlowKeyring {
  public:
    // The 2-second deadline is counted from construction, before the stop signal is sent. Failing
    // to stop the process adds a test failure and sets no timer.
    explicit SlowKeyring(pid_t daemon)
        : daemon_(daemon), answers_from_(std::chrono::steady_clock::now() + slowness) {
        if (daemon_ <= 0 || ::kill(daemon_, SIGSTOP) != 0) {
            ADD_FAILURE() << "the keyring's daemon cannot be stopped";
            return;
        }
        // Stopped once the kernel says so, not merely when the signal was sent.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stopped()) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the keyring's daemon did not stop";
                return;
            }
            std::this_thread::yield();
        }
    }
    SlowKeyring(const SlowKeyring&) = delete;
    SlowKeyring& operator=(const SlowKeyring&) = delete;
    // Resumes the daemon if the test never called `release`, so a failed assertion does not leave
    // the keyring stopped.
    ~SlowKeyring() { release(); }

    void release() {
        if (daemon_ > 0) {
            // Waits out what is left of the 2 s, so calls in flight stay blocked at least that
            // long.
            std::this_thread::sleep_until(answers_from_);
            ::kill(daemon_, SIGCONT);
            // Zeroed so that a second `release`, from the destructor, sends no signal.
            daemon_ = 0;
        }
    }

  private:
    static constexpr std::chrono::seconds slowness{2};

    // Whether /proc/<pid>/stat gives the state "T" (stopped), the letter after the command name
    // in parentheses.
    bool stopped() const {
        // For example "1234 (daemon) T ...": the last ')' closes the command name, which may
        // contain parentheses itself, and the state letter comes two characters after it.
        const std::string stat =
            testing_support::read_text("/proc/" + std::to_string(daemon_) + "/stat");
        const std::size_t end = stat.rfind(')');
        // A missing or cut-off stat file counts as not stopped, so the constructor keeps polling
        // until its limit.
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }

    pid_t daemon_;
    std::chrono::steady_clock::time_point answers_from_;
};

// The two key commands run as tasks: while the keyring is slow to answer, the thread that
// dispatches the page's calls goes on serving the others.
TEST_F(ModpackSigning, ASlowKeyringHoldsUpNoOtherCommand) {
    if (!inside_private_keyring()) {
        return;
    }
    struct Answered {
        // Who answered, and on which thread, so the test can show the answer came from a task and
        // not the calling thread.
        CommandAnswer answer;
        std::thread::id thread;
    };
    // The public key from the first command, which the second command must report unchanged.
    std::optional<json> key;
    for (const char* command : {"admin_signing_generate", "admin_signing_status"}) {
        SCOPED_TRACE(command);
        // Shared by both callbacks, so whichever of the two runs sets the promise.
        auto answered = std::make_shared<std::promise<Answered>>();
        std::future<Answered> answer = answered->get_future();
        app::Responder responder{
            [answered](json value) {
                answered->set_value({{true, std::move(value)}, std::this_thread::get_id()});
            },
            [answered](json value) {
                answered->set_value({{false, std::move(value)}, std::this_thread::get_id()});
            }};
        // Stopped before dispatch, so the command's keyring access blocks until `release`.
        SlowKeyring keyring(keyring_daemon());
        // Dispatched directly with its own responder, so the test thread is not held waiting for
        // the answer.
        ASSERT_TRUE(app::invoke_handler(app::Call{command, json::object(), std::move(responder)},
                                        shell_, states_));
        // No answer yet, because the keyring is stopped.
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

        // Meanwhile other calls are served, at once or from tasks.
        EXPECT_EQ(call("get_settings").value, to_json(Settings{}));
        EXPECT_EQ(call("last_update_failure").value, nullptr);
        EXPECT_TRUE(call("get_game_logs").resolved);
        // Still waiting: the other calls did not wake or complete the key command.
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

        keyring.release();
        // Once resumed, the daemon lets the command finish; 30 s is only an upper bound.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const Answered got = answer.get();
        // The answer came from a thread other than the test's, so the command ran as a task.
        EXPECT_NE(got.thread, std::this_thread::get_id());
        ASSERT_TRUE(got.answer.resolved) << got.answer.value;
        ASSERT_TRUE(got.answer.value.at("publicKey").is_string()) << got.answer.value;
        if (!key) {
            key = got.answer.value;
        }
        // Generation's answer and status's answer carry the same public key.
        EXPECT_EQ(got.answer.value, *key);
    }
}

// Two generations asked at once make one key: the second call finds the first one's.
TEST_F(ModpackSigning, KeysAskedForAtOnceMakeOneKey) {
    if (!inside_private_keyring()) {
        return;
    }
    std::vector<std::future<CommandAnswer>> answers;
    // Both generations are dispatched while the keyring is stopped, so each has to wait for it.
    SlowKeyring keyring(keyring_daemon());
    for (int i = 0; i < 2; ++i) {
        auto answered = std::make_shared<std::promise<CommandAnswer>>();
        answers.push_back(answered->get_future());
        app::Responder responder{[answered](json value) {
                                     answered->set_value({true, std::move(value)});
                                 },
                                 [answered](json value) {
                                     answered->set_value({false, std::move(value)});
                                 }};
        ASSERT_TRUE(app::invoke_handler(
            app::Call{"admin_signing_generate", json::object(), std::move(responder)}, shell_,
            states_));
    }
    ::testing::internal::CaptureStderr();
    keyring.release();
    std::vector<CommandAnswer> got;
    for (auto& answer : answers) {
        // A call that does not answer within 30 s is left out, which makes the size check below
        // fail.
        if (answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
            got.push_back(answer.get());
        }
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(got.size(), 2U);
    expect_logged(errors, "clé déjà présente");
    // Sorting by `resolved` puts false first, so `got[0]` is the refused call and `got[1]` the one
    // that made the key.
    std::ranges::sort(got, {}, &CommandAnswer::resolved);
    EXPECT_EQ(got[0].value, operation_failure("Une clé de signature existe déjà."));
    ASSERT_TRUE(got[1].resolved) << got[1].value;
    // The key that was made is the one the status now shows.
    EXPECT_EQ(status(), got[1].value);
}

// No Secret Service answers in the test program's own environment.
TEST_F(ModpackSigning, WithoutAKeyringThereIsNoKeyAndNoneIsMade) {
    reset_launcher_log_for_tests();
    const auto [shown, shown_errors] = call_capturing("admin_signing_status");
    EXPECT_EQ(shown.value, (json{{"publicKey", nullptr}}));
    // The read failure is logged with this prefix, and the status still answers with no key.
    EXPECT_TRUE(shown_errors.starts_with("[jeu] trousseau : lecture du trousseau du système : "))
        << shown_errors;

    reset_launcher_log_for_tests();
    const auto [generated, errors] = call_capturing("admin_signing_generate");
    // Generation fails instead of trying to store a key in a keyring that cannot be read.
    EXPECT_EQ(generated.value, operation_failure("Trousseau du système inaccessible."));
    EXPECT_TRUE(errors.starts_with("[jeu] trousseau : lecture du trousseau du système : "))
        << errors;
}

// Published, then read back as every launcher reads the modpack.
TEST_F(ModpackSigning, APublishedModpackPassesTheLaunchersVerification) {
    if (!inside_private_keyring()) {
        return;
    }
    // The token is kept to check the bearer header on both publication requests.
    const std::string token = sign_in_as("Kessian");
    const auto generated = call("admin_signing_generate");
    ASSERT_TRUE(generated.resolved) << generated.value;
    const std::string public_key = generated.value.at("publicKey");
    // The API serves envelopes and checks them against this public key.
    api_.set_publisher_key(public_key);

    struct Case {
        bool beta;
        const char* bump;
        const char* channel;
        const char* version;
        const char* next; // what the same kind of change offers next on that channel
    };
    // A release patch and a beta major bump. `next` is what the versioning options must offer for
    // the same bump after this publication.
    for (const Case& c : {Case{false, "patch", "release", "6.2.2", "6.2.3"},
                          Case{true, "major", "beta", "7.0.0-beta.1", "7.0.0-beta.2"}}) {
        SCOPED_TRACE(c.channel);
        const std::size_t before = api_.requests().size();
        const auto published = call("admin_publish", {{"beta", c.beta}, {"bump", c.bump}});
        ASSERT_TRUE(published.resolved) << published.value;
        // Publishing answers with the updated modpack view.
        EXPECT_EQ(published.value, api_.modpack_view());
        EXPECT_EQ(published.value["unpublished"][c.channel], false);
        EXPECT_EQ(published.value[c.channel]["version"], c.version);
        EXPECT_EQ(published.value["versioning"]["options"][c.bump][c.channel], c.next);

        const auto received = api_.requests();
        // Each publication makes exactly two requests: prepare, then publish.
        ASSERT_EQ(received.size(), before + 2);
        EXPECT_EQ(received[before].target, "/admin/modpack/publish/prepare");
        // The prepare body names the channel and the bump, not the `beta` flag the page sent.
        EXPECT_EQ(parse_json_strict(received[before].body).value(),
                  (json{{"channel", c.channel}, {"bump", c.bump}}));
        EXPECT_EQ(received[before + 1].target, "/admin/modpack/publish");
        for (const auto& request : {received[before], received[before + 1]}) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
        }

        // The payload went back byte for byte as prepared, its text variants signed beside it
        // and the number variant left out.
        const json body = parse_json_strict(received[before + 1].body).value();
        ASSERT_TRUE(body["variants"].is_object());
        // Exactly two variants: the staff one and the host one.
        EXPECT_EQ(body["variants"].size(), 2U);
        for (const char* variant : {"staff", "host"}) {
            const json& signed_variant = body["variants"][variant];
            // Each variant's payload string is signed as it stands, and its signature verifies
            // against the public key.
            EXPECT_TRUE(ed25519_verify(
                decode_base64(public_key).value(), signed_variant["payload"].get<std::string>(),
                decode_base64(signed_variant["signature"].get<std::string>()).value()))
                << variant;
        }

        const auto envelope = api_.served_envelope(c.beta);
        ASSERT_TRUE(envelope);
        // The same verification the launcher applies to a received modpack.
        const auto modpack = game::verify_modpack_envelope(*envelope, public_key);
        ASSERT_TRUE(modpack) << modpack.error().message;
        EXPECT_EQ(modpack->version, c.version);
        // The envelope holds the modpack for every player: two mods, without the variants' extra
        // ones.
        EXPECT_EQ(modpack->mods.size(), 2U); // the mods for every player
        EXPECT_EQ(parse_json_strict(*envelope).value()["payload"], body["payload"]);

        // One changed byte and the signature no longer holds.
        json tampered = parse_json_strict(*envelope).value();
        std::string payload = tampered["payload"];
        // Replaces the first character of the version inside the payload with '9'; for example
        // "6.2.2" becomes "9.2.2".
        payload.replace(payload.find(c.version), 1, "9");
        tampered["payload"] = payload;
        ::testing::internal::CaptureStderr();
        // Stderr is captured to keep the verification failure's log out of the output.
        EXPECT_FALSE(game::verify_modpack_envelope(dump_compact(tampered), public_key));
        ::testing::internal::GetCapturedStderr();
    }
    // The payload is the prepared text exactly, indentation and accents included.
    EXPECT_NE(api_.served_envelope(false).value().find("\\n  \\\"configs\\\""), std::string::npos);

    // Each publication heads the history as one entry, newest first.
    const auto history = call("admin_get_history");
    ASSERT_TRUE(history.resolved) << history.value;
    const json draft = api_.modpack_view()["draft"];
    // Builds the expected history row from the current draft: game version, mod count and a fixed
    // loader version and date.
    const auto entry = [&draft](const char* version, const char* channel) {
        return json{{"version", version},
                    {"channel", channel},
                    {"minecraftVersion", draft["minecraftVersion"]},
                    {"fabricLoaderVersion", "0.16.14"},
                    {"modCount", draft["mods"].size()},
                    {"publishedAt", "2025-12-01"}};
    };
    EXPECT_EQ(history.value,
              (json{{"entries", {entry("7.0.0-beta.1", "beta"), entry("6.2.2", "release")}}}));
}

// Nothing goes out unsigned, whatever the server says it requires.
TEST_F(ModpackSigning, WithoutAUsableKeyNothingIsPublished) {
    struct Case {
        std::string prepare_reply;
        std::string message;
        std::string cause;
    };
    // A valid manifest, used as the payload in the first three prepare replies.
    const std::string manifest = sample_manifest().dump();
    // The first three replies carry a valid payload, but signing is still needed whether
    // `signatureRequired` is false, not a boolean, or absent. The last two have no usable payload
    // string at all.
    const std::vector<Case> cases = {
        {json{{"payload", manifest}, {"signatureRequired", false}}.dump(), key_required,
         "publication : clé de signature absente"},
        {json{{"payload", manifest},
              {"signatureRequired", "oui"},
              {"variants", {{"staff", manifest}}}}
             .dump(),
         key_required, "publication : clé de signature absente"},
        {json{{"payload", manifest}}.dump(), key_required,
         "publication : clé de signature absente"},
        {R"({"payload":42,"signatureRequired":true})", "Réponse du serveur inattendue.",
         "publication : payload absent"},
        {R"(["payload"])", "Réponse du serveur inattendue.", "publication : payload absent"},
    };
    // The cases are built before this check, in both runs; only the rerun inside the private
    // keyring, which holds no key, goes on.
    if (!inside_private_keyring()) {
        return;
    }
    sign_in_as("Kessian");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prepare_reply);
        reset_launcher_log_for_tests();
        // Every prepare reply is replaced by the case's body.
        api_.set_reply("/admin/modpack/publish/prepare", {.body = c.prepare_reply});
        const auto [answer, errors] =
            call_capturing("admin_publish", {{"beta", false}, {"bump", "patch"}});
        EXPECT_EQ(answer.value, operation_failure(c.message));
        expect_logged(errors, c.cause);
    }
    // Each case sent only its prepare request, never a publish.
    EXPECT_EQ(targets(), std::vector<std::string>(cases.size(), "/admin/modpack/publish/prepare"));
    EXPECT_FALSE(api_.served_envelope(false));
}

// Each text the key would sign is read and validated as every launcher reads a received modpack,
// before the keyring is even opened: the first refused entry is named and nothing is published.
TEST_F(ModpackSigning, WhatTheLaunchersWouldRefuseIsNeitherSignedNorPublished) {
    // A valid manifest with one field, chosen by JSON pointer, replaced; it is dumped with
    // two-space indentation, like the texts to be signed.
    const auto manifest_with = [](const json::json_pointer& field, const json& value) {
        json manifest = sample_manifest();
        manifest[field] = value;
        return manifest.dump(2);
    };
    const std::string good = sample_manifest().dump(2);
    // A reply whose payload is valid, so any refusal has to come from a variant.
    const auto with_variants = [&good](json variants) {
        return json{{"payload", good}, {"variants", std::move(variants)}};
    };
    const std::string refusal =
        "Publication refusée : le launcher des joueurs refuserait ce modpack. ";
    const std::string jar_rule = "(lettres sans accent, chiffres et « . _ + ( ) - » uniquement, "
                                 "sans espace, 120 caractères au plus, finissant par .jar).";
    struct Case {
        const char* what;
        json prepared;
        std::string fault;
    };
    // One refused text in each place: the payload for everyone, the staff variant next to a
    // numeric `revision`, and the host variant next to a valid staff one.
    const std::vector<Case> cases = {
        {"accented jar for everyone",
         json{{"payload", manifest_with(json::json_pointer("/mods/0/file"), "bêta-2.0.jar")}},
         "Le mod « bêta-2.0.jar » a un nom de fichier refusé " + jar_rule},
        {"jar with a space for the staff only",
         with_variants(
             {{"revision", 7},
              {"staff", manifest_with(json::json_pointer("/mods/0/file"), "Mini Map.JAR")}}),
         "Le mod « Mini Map.JAR » a un nom de fichier refusé " + jar_rule},
        {"accented configuration path for the hosts only",
         with_variants(
             {{"staff", good},
              {"host", manifest_with(json::json_pointer("/configs/0/path"), "réglages/é.json")}}),
         "Le fichier de configuration « réglages/é.json » a un chemin refusé (lettres sans "
         "accent, chiffres et « . _ - » uniquement, dossiers séparés par « / », extension json, "
         "json5, toml, properties, txt, cfg, conf, ini, yml ou yaml, 150 caractères au plus)."},
    };
    // No private keyring is needed: the refusal comes before the keyring is read.
    sign_in_as("Kessian");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_launcher_log_for_tests();
        api_.set_reply("/admin/modpack/publish/prepare", {.body = c.prepared.dump()});
        const auto [answer, errors] =
            call_capturing("admin_publish", {{"beta", false}, {"bump", "patch"}});
        // The page gets the fixed lead-in followed by the first fault found.
        EXPECT_EQ(answer.value, operation_failure(refusal + c.fault));
        expect_logged(errors, "publication refusée : " + c.fault);
    }

    // A text that is no manifest at all is the server's fault.
    for (const std::string& payload : {std::string(), std::string("{}"), good + "x"}) {
        SCOPED_TRACE(payload);
        reset_launcher_log_for_tests();
        api_.set_reply("/admin/modpack/publish/prepare",
                       {.body = json{{"payload", payload}}.dump()});
        const auto [answer, errors] =
            call_capturing("admin_publish", {{"beta", true}, {"bump", "minor"}});
        EXPECT_EQ(answer.value, operation_failure("Réponse du serveur inattendue."));
        EXPECT_TRUE(errors.starts_with("[jeu] publication : manifeste : ")) << errors;
    }
    // One prepare request for each of the three cases above and for each of the three malformed
    // payloads.
    EXPECT_EQ(targets(),
              std::vector<std::string>(cases.size() + 3, "/admin/modpack/publish/prepare"));
    EXPECT_FALSE(api_.served_envelope(false));
    EXPECT_FALSE(api_.served_envelope(true));
}

// The draft as the community keeps it: a configuration file saved under a path that the
// launchers refuse stops the publication, named.
TEST_F(ModpackSigning, ADraftConfigurationPathTheLaunchersRefuseStopsThePublication) {
    sign_in_as("Kessian");
    // Saves a configuration file whose path contains spaces into the draft.
    ASSERT_TRUE(
        call("admin_save_config", {{"path", "xaero/carte du monde.toml"}, {"content", "a = 1\n"}})
            .resolved);
    // The prepare reply is built from that draft, so the saved path reaches the check.
    const auto [answer, errors] =
        call_capturing("admin_publish", {{"beta", false}, {"bump", "patch"}});
    EXPECT_EQ(
        answer.value["message"],
        "Publication refusée : le launcher des joueurs refuserait ce modpack. Le fichier de "
        "configuration « xaero/carte du monde.toml » a un chemin refusé (lettres sans accent, "
        "chiffres et « . _ - » uniquement, dossiers séparés par « / », extension json, json5, "
        "toml, properties, txt, cfg, conf, ini, yml ou yaml, 150 caractères au plus).");
    // The publication stopped after prepare, with no publish request.
    EXPECT_EQ(targets().back(), "/admin/modpack/publish/prepare");
    EXPECT_FALSE(api_.served_envelope(false));
}

// Runs outside any private keyring, so the key cannot be read.
TEST_F(ModpackSigning, AKeyringThatCannotBeReadPublishesNothing) {
    sign_in_as("Kessian");
    reset_launcher_log_for_tests();
    // The prepare request goes out first; the key is looked for only once its reply has been
    // checked.
    const auto [answer, errors] =
        call_capturing("admin_publish", {{"beta", true}, {"bump", "minor"}});
    EXPECT_EQ(answer.value, operation_failure(key_required));
    EXPECT_TRUE(errors.starts_with("[jeu] trousseau : lecture du trousseau du système : "))
        << errors;
    // The log starts with the keyring read failure and ends with the missing key, in that order.
    EXPECT_TRUE(errors.ends_with("[jeu] publication : clé de signature absente\n")) << errors;
    EXPECT_EQ(targets(), std::vector<std::string>{"/admin/modpack/publish/prepare"});

    {
        // The session is cleared under its mutex, the same one that guards it for the command
        // handlers.
        std::lock_guard lock(session_->mutex);
        session_->session.reset();
    }
    // Without a session the publication is refused before any request.
    EXPECT_EQ(call("admin_publish", {{"beta", true}, {"bump", "minor"}}).value,
              invalid_session_failure);
    // Only the earlier prepare request was ever sent.
    EXPECT_EQ(api_.requests().size(), 1U);
}

} // namespace
} // namespace qv::admin
