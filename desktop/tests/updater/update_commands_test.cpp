/*
 * Tests the launcher's self-update commands end to end against a local update server. They cover
 * checking for a release, downloading and verifying a signed package, swapping it in beside the
 * old program, restarting, and recording a pending marker. The fixture writes an old shell-script
 * program into a temporary install folder. Each test offers a release on the server and runs a
 * check so the shared pending-update state is filled. It then calls the install either through the
 * command layer or directly with adjustable settings. Results are read back from the program
 * folder's bytes, the update log, the marker file and the shell's recorded restarts and events.
 * Some tests fork launcher processes and hold them at chosen steps through marker files, to test
 * kills and two concurrent installs.
 */
#include "app/setup.hpp"
#include "core/crypto.hpp"
#include "core/tasks.hpp"
#include "game/game_state.hpp"
#include "standins/minisign_signer.hpp"
#include "standins/update_server.hpp"
#include "support/community_api_fixture.hpp"
#include "support/folder_content.hpp"
#include "support/log_texts.hpp"
#include "updater/installer_download.hpp"
#include "updater/package_file.hpp"
#include "updater/release_target.hpp"
#include "updater/update_check.hpp"
#include "updater/update_install.hpp"
#include "updater/update_marker.hpp"
#include "updater/update_state.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv::updater {
namespace {

namespace fs = std::filesystem;
using standins::MinisignAlgorithm;
using standins::MinisignSigning;
using standins::MinisignTestKey;
using standins::PackageDelivery;
using standins::UpdateServerStandin;
using namespace std::chrono_literals;
using testing_support::CommandAnswer;
using testing_support::content_of;
using testing_support::error_value;
using testing_support::FolderContent;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::update_log_texts;
using testing_support::write_text;

// The program each test starts from. Being a shell script, it can never pass the ELF check, and
// every failed install must leave it in place byte for byte.
const std::string old_program = "#!/bin/sh\necho ancien launcher\n";

// A real program of this machine that follows `instructions` when started with --version (see
// tests/version_stub.cpp).
std::string stub_program(std::string_view instructions) {
    // The stub's bytes are read on the first call and kept for every later one. Each program
    // differs only in the instructions appended after the marker line.
    static const std::string stub = read_text(QUORVEL_VERSION_STUB);
    return stub + "\n#quorvel-version-stub\n" + std::string(instructions);
}

// The release 1.13.0: it answers --version with its version.
const std::string new_program = stub_program("print 1.13.0\n");

// The 64-byte header of an ELF executable for another processor than this build's.
std::string elf_header_of_another_processor() {
    // Zero-initialised, so every field not set below stays 0. Only the identification bytes, type,
    // machine, version and header size are filled in.
    Elf64_Ehdr header{};
    std::copy_n(ELFMAG, SELFMAG, header.e_ident);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    // Picks AArch64 on an x86-64 build and x86-64 on any other build, so the machine field never
    // matches this build's.
    header.e_machine = program_elf_machine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(header);
    // Returns exactly the struct's bytes, 64 for an Elf64_Ehdr, with nothing after them.
    return {reinterpret_cast<const char*>(&header), sizeof(header)};
}

// Hashes with BLAKE2b-512 and returns what finish gives. One table case serves this 64-byte digest
// as the package, the content a relabelled legacy signature actually covers.
std::string blake2b_of(std::string_view bytes) {
    Hasher hasher(DigestKind::blake2b512);
    hasher.update(bytes);
    return hasher.finish();
}

// The single user-facing message that refused signatures, refused programs, interrupted downloads
// and an unwritable folder all answer with; only the log tells them apart.
const std::string install_failed =
    "La mise à jour a échoué. Réessayez plus tard ; le launcher actuel reste utilisable.";

// Every failure the commands answer with carries the "operation_failed" code, so tests compare
// whole error values against this.
json failure(const std::string& message) {
    return error_value("operation_failed", message);
}

// While it lives, the calling thread no longer passes over file permissions, as root in a
// container otherwise does, so that a read-only folder really refuses it.
class WithoutPermissionOverride {
  public:
    // Reads the calling thread's capability sets into two data words, clears CAP_DAC_OVERRIDE from
    // the effective set in the first word, and writes them back. The syscall results are not
    // checked, so the tests that use it probe the folder themselves and skip when a write still
    // succeeds.
    WithoutPermissionOverride() {
        syscall(SYS_capget, &header_, saved_.data());
        auto lowered = saved_;
        lowered[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
        syscall(SYS_capset, &header_, lowered.data());
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
    // Restores the saved sets when the scope ends, including when GTEST_SKIP returns early from
    // inside it.
    ~WithoutPermissionOverride() { syscall(SYS_capset, &header_, saved_.data()); }

  private:
    // Version 3 of the capability interface; pid 0 names the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    // Two entries because version 3 splits each 64-bit capability set into two 32-bit words.
    std::array<__user_cap_data_struct, 2> saved_{};
};

// Makes the game busy as soon as the package starts arriving.
class BusyDuringDownloadShell : public HeadlessShell {
  public:
    // Keeps a reference to the runtime, which must outlive the shell.
    BusyDuringDownloadShell(fs::path data, game::GameRuntime& runtime, bool import)
        : HeadlessShell(std::move(data)), runtime_(runtime), import_(import) {}

    // On every progress event, marks the game busy under the runtime's mutex. It sets either a
    // settings import as holder or the running phase, then forwards the event so it is still
    // recorded. The first progress event arrives during the download, so the game turns busy only
    // after the busy check made before downloading.
    void emit_event(std::string_view name, const json& payload) override {
        if (name == update_progress_event) {
            std::lock_guard lock(runtime_.mutex);
            if (import_) {
                runtime_.holder = game::GameHolder::settings_import;
            } else {
                runtime_.phase = game::GamePhase::running;
            }
        }
        HeadlessShell::emit_event(name, payload);
    }

  private:
    game::GameRuntime& runtime_;
    bool import_;
};

// Fixture for the command tests. The inherited data_, config_, shell_, states_, server_ and call
// come from the community API base. Each test gets a fresh launcher log and the old program at
// 0755 in install_/bin, registered as the shell's program file.
class UpdateCommandsTest : public testing_support::CommunityApiTest {
  protected:
    void SetUp() override {
        CommunityApiTest::SetUp();
        // The base may skip the test in its own SetUp; nothing here is prepared then.
        if (IsSkipped()) {
            return;
        }
        reset_launcher_log_for_tests();
        write_text(program_, old_program);
        // 0755 lets the tests check afterwards that a replacement or a rollback kept the program's
        // permissions.
        fs::permissions(program_, fs::perms(0755));
        shell_.set_program_file(program_);
    }
    // Clears the launcher log so no lines leak into the next test.
    void TearDown() override { reset_launcher_log_for_tests(); }

    // The release `version` of `new_program`, signed by the update key as `make package` signs.
    UpdateServerStandin::Release release(const std::string& version,
                                         PackageDelivery delivery = PackageDelivery::whole) {
        // Every release carries the same bytes, new_program, which answers 1.13.0. Only the
        // signature's trusted comment follows the given version, so release("1.12.3") still serves
        // the 1.13.0 program.
        return {
            .version = version,
            .notes = "Corrections diverses.",
            .package = new_program,
            .signature = standins::minisign_signature_text(
                key_, new_program, {.trusted_comment = standins::release_trusted_comment(version)}),
            .delivery = delivery};
    }

    // With no update.log yet, answers an empty list, so an untouched data folder compares equal to
    // "no lines".
    std::vector<std::string> log_lines() const {
        return fs::exists(updater_dir_ / "update.log")
                   ? update_log_texts(updater_dir_ / "update.log")
                   : std::vector<std::string>{};
    }
    // A missing pending.json means no marker. A present one is parsed and its result is unwrapped
    // without a check.
    std::optional<Marker> marker() const {
        if (!fs::exists(updater_dir_ / "pending.json")) {
            return std::nullopt;
        }
        return parse_marker(read_text(updater_dir_ / "pending.json")).value();
    }
    // The program's folder, byte for byte: a temporary package never stays behind.
    FolderContent program_folder() const { return content_of(program_.parent_path()); }
    // Removes the whole bin folder, including any .previous or .update leftover, and rewrites the
    // old program at 0755. Each table case then starts from the same bytes.
    void reset_program_folder() const {
        fs::remove_all(program_.parent_path());
        write_text(program_, old_program);
        fs::permissions(program_, fs::perms(0755));
    }

    // Only the public key is set; every other limit keeps its default unless a case's hook changes
    // it.
    InstallSettings settings() const { return {.public_key = public_key_}; }
    // Calls the install function itself rather than the command, with the fixture's shared pending
    // update and game runtime.
    Result<json> install_directly(Shell& app) {
        return install_launcher_update_with(app, pending(), runtime(), settings());
    }

    // The offered release becomes the pending update through a check.
    void check_offer(UpdateServerStandin::Release offered) {
        updates_.offer(std::move(offered));
        ASSERT_TRUE(call("check_launcher_update").resolved);
    }

    // States are looked up by their registered names, so the tests and the commands run through
    // call() see the same objects.
    PendingUpdate& pending() { return states_.get<PendingUpdate>("PendingUpdate"); }
    game::GameRuntime& runtime() { return states_.get<game::GameRuntime>("game::GameRuntime"); }
    FailedUpdate& failed() { return states_.get<FailedUpdate>("FailedUpdate"); }
    // Reads under the pending update's mutex, the same lock the tests take to reset it.
    std::optional<std::string> pending_version() {
        std::lock_guard lock(pending().mutex);
        return pending().update ? std::optional(pending().update->version) : std::nullopt;
    }

    UpdateServerStandin updates_{server_};
    const standins::MinisignTestKey key_ = standins::update_test_key();
    const std::string public_key_ = standins::minisign_public_key_text(key_);
    TempFolder install_;
    // The program sits alone in a bin subfolder, so program_folder sees exactly what the install
    // leaves beside it.
    const fs::path program_ = install_.path() / "bin" / "Quorvel";
    // The update log, the pending marker and the other update files live here, inside the data
    // folder.
    const fs::path updater_dir_ = data_.path() / "updater";
};

// The five lines a successful install appends after the check's line, in order. The third embeds
// the package size, so this must be built after new_program.
const std::vector<std::string> good_install_log = {
    "installation demandée (1.12.3 → 1.13.0).",
    "téléchargement terminé, vérification de la signature…",
    "signature vérifiée (" + std::to_string(new_program.size()) + " octets).",
    "lancement de l'installateur.",
    "installée, relance du launcher.",
};

TEST_F(UpdateCommandsTest, AGoodPackageReplacesTheProgramAndRestartsIt) {
    check_offer(release("1.13.0"));
    // Taken before the install, so the marker's start time must be at or after it.
    const std::uint64_t before = now_unix_ms();

    // Goes through the command layer, which uses the fixture's shell_ and shared states.
    const CommandAnswer answer = call("install_launcher_update");

    EXPECT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
    // The replaced program stays beside the new one until the new one has shown its page.
    EXPECT_EQ(program_folder(),
              (FolderContent{{"Quorvel", new_program}, {".Quorvel.previous", old_program}}));
    // Exactly one restart is expected, and it is of the program's own path.
    EXPECT_EQ(shell_.restarts(), std::vector<fs::path>{program_});
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "Version 1.13.0 disponible (installée : 1.12.3).",
                               good_install_log[0], good_install_log[1], good_install_log[2],
                               good_install_log[3], good_install_log[4]}));
    // Each update log line must also appear in the launcher log, with a prefix added.
    const std::vector<std::string> launcher_lines = testing_support::launcher_texts();
    for (const std::string& line : good_install_log) {
        EXPECT_NE(std::ranges::find(launcher_lines, "Mise à jour : " + line), launcher_lines.end())
            << line;
    }
    const auto written = marker();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->from, "1.12.3");
    EXPECT_EQ(written->to, "1.13.0");
    EXPECT_FALSE(written->reported);
    EXPECT_GE(written->started_at, before);

    const auto progress = shell_.events_named(update_progress_event);
    ASSERT_FALSE(progress.empty());
    // Starting from 0 with a strict comparison means even the first event must report downloaded
    // bytes. Every event must also carry the full size as total, and the last one must reach it.
    std::uint64_t last = 0;
    for (const auto& event : progress) {
        EXPECT_GT(event.payload["downloaded"].get<std::uint64_t>(), last);
        last = event.payload["downloaded"].get<std::uint64_t>();
        EXPECT_EQ(event.payload["total"], new_program.size());
    }
    EXPECT_EQ(last, new_program.size());
    // The pending update stays: it is only read by the installation.
    EXPECT_EQ(pending_version(), "1.13.0");
}

TEST_F(UpdateCommandsTest, ANewProgramThatCannotBeStartedGivesWayToTheOldOne) {
    check_offer(release("1.13.0"));
    ASSERT_TRUE(call("install_launcher_update").resolved);

    // A failed restart after a successful swap must put the saved .previous copy back under the
    // program's name and restart it.
    shell_.fail_restart("Exec format error");

    EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program}}));
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
    EXPECT_EQ(log_lines().back(),
              "ÉCHEC (relance) : Exec format error ; ancien launcher remis en place et relancé.");
    // The old program, started again, reports the update as failed.
    ASSERT_TRUE(marker());
    // The marker still names 1.13.0 as the target, so the restarted old program can report the
    // failure.
    EXPECT_EQ(marker()->to, "1.13.0");

    // Nothing to put back: the program stays as it is, and the log says so.
    shell_.fail_restart("No such file or directory");
    // After the first rollback no .previous copy remains. A second failed restart changes nothing
    // on disk, and the log records that nothing was put back.
    EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program}}));
    EXPECT_TRUE(log_lines().back().starts_with(
        "ÉCHEC (relance) : No such file or directory ; ancien launcher non remis en place : "))
        << log_lines().back();
}

// Each package is signed by the update key; only the release signed for this program, this
// version, this system and processor, that runs here as that version, replaces the program.
struct PackageCase {
    // Shown in the trace of each case.
    const char* name;
    std::string package; // what the server sends
    // The signature text the server serves with the package.
    std::string signature;
    // Empty when the installation succeeds.
    std::string failed_step;
    // A substring that the last log line must contain, after the step label.
    std::string cause{}; // part of the logged cause
    // How the server sends the bytes: whole, without Content-Length, cut, or trickled.
    PackageDelivery delivery = PackageDelivery::whole;
    // An optional hook applied to a copy of the default settings before the install.
    std::function<void(InstallSettings&)> limits{};
};

TEST_F(UpdateCommandsTest, OnlyAPackageSignedForThisReleaseThatRunsHereReplacesTheProgram) {
    const std::string arch(program_architecture());
    const std::string other_arch = arch == "x86_64" ? "aarch64" : "x86_64";
    // When the caller leaves the default trusted comment, the lambda replaces it with the 1.13.0
    // release comment. Only cases that set their own comment sign something else.
    const auto signed_as = [this](std::string_view bytes, MinisignSigning signing = {}) {
        if (signing.trusted_comment == MinisignSigning{}.trusted_comment) {
            signing.trusted_comment = standins::release_trusted_comment("1.13.0");
        }
        return standins::minisign_signature_text(key_, bytes, signing);
    };
    // Same key material under a replaced key id, so only the id differs from the update key.
    MinisignTestKey other_id = key_;
    other_id.key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
    std::string tampered = new_program;
    // Flips the lowest bit of the middle byte. The signature is still made over the untouched
    // program, so only the package signature check can catch it.
    tampered[tampered.size() / 2] ^= 1;
    const std::string refused = "signature refusée";
    const std::string interrupted = "téléchargement interrompu";

    // Each case gives the package bytes, its signature, the failed step (empty when the install
    // must succeed), a piece of the logged cause, the delivery mode and an optional limits hook.
    // Every case serves release 1.13.0.
    const std::vector<PackageCase> cases = {
        {"the good package", new_program, signed_as(new_program), ""},
        {"the good package without Content-Length", new_program, signed_as(new_program), "", "",
         PackageDelivery::without_length},
        // The signature of a release relabelled as the legacy algorithm, served with the 64-byte
        // digest that its signature covers.
        {"relabelled legacy signature over the digest", blake2b_of(new_program),
         signed_as(new_program, {.written_algorithm = "Ed"}), refused, "ancien format"},
        {"legacy signature of the package", new_program,
         signed_as(new_program, {.algorithm = MinisignAlgorithm::legacy}), refused,
         "ancien format"},
        {"0 bytes", "", signed_as(""), refused, "pas un programme ELF (0 octets)"},
        {"a shell script", "#!/bin/sh\necho 1.13.0\n", signed_as("#!/bin/sh\necho 1.13.0\n"),
         refused, "pas un programme ELF"},
        {"a program that says it is another version", stub_program("print 1.13.1\n"),
         signed_as(stub_program("print 1.13.1\n")), refused,
         "annonce la version « 1.13.1 » et non 1.13.0"},
        {"a program for another processor", elf_header_of_another_processor(),
         signed_as(elf_header_of_another_processor()), refused, "pour un autre processeur"},
        {"a program that never answers", stub_program("hang\n"), signed_as(stub_program("hang\n")),
         refused, "n'a pas répondu à --version en 300 ms", PackageDelivery::whole,
         [](InstallSettings& limits) { limits.version_answer_timeout = 300ms; }},
        {"a program that fails", stub_program("print 1.13.0\nexit 1\n"),
         signed_as(stub_program("print 1.13.0\nexit 1\n")), refused, "code de sortie 1"},
        // An older release offered under a newer number.
        {"signed for another version", new_program,
         signed_as(new_program, {.trusted_comment = standins::release_trusted_comment("1.12.0")}),
         refused, "signé pour « quorvel-portal 1.12.0 linux " + arch + " »"},
        {"signed for another system", new_program,
         signed_as(new_program, {.trusted_comment = "quorvel-portal 1.13.0 windows " + arch}),
         refused, "signé pour"},
        {"signed for another processor", new_program,
         signed_as(new_program, {.trusted_comment = "quorvel-portal 1.13.0 linux " + other_arch}),
         refused, "signé pour"},
        {"minisign's own trusted comment", new_program,
         signed_as(new_program,
                   {.trusted_comment = "timestamp:1765800000\tfile:quorvel-portal_1.13.0"}),
         refused, "signé pour"},
        {"edited trusted comment", new_program,
         signed_as(new_program,
                   {.written_comment = standins::release_trusted_comment("1.13.0") + " "}),
         refused, "signature globale"},
        {"tampered package", tampered, signed_as(new_program), refused, "signature du paquet"},
        {"another key id", new_program,
         standins::minisign_signature_text(
             other_id, new_program,
             {.trusted_comment = standins::release_trusted_comment("1.13.0")}),
         refused, "autre clé"},
        {"cut download", new_program, signed_as(new_program), interrupted, "",
         PackageDelivery::cut},
        {"announced oversize", new_program, signed_as(new_program), interrupted,
         "annoncé trop volumineux", PackageDelivery::whole,
         [](InstallSettings& limits) { limits.max_package_bytes = new_program.size() - 1; }},
        {"oversize without Content-Length", new_program, signed_as(new_program), interrupted,
         "trop volumineux", PackageDelivery::without_length,
         [](InstallSettings& limits) { limits.max_package_bytes = new_program.size() - 1; }},
        // 80 bytes a second, held under a floor of 1 KiB/s for a second.
        {"a trickling server", new_program, signed_as(new_program), interrupted, "too slow",
         PackageDelivery::trickle,
         [](InstallSettings& limits) { limits.download_floor.window = 1s; }},
        {"a trickling server over the floor, past the deadline", new_program,
         signed_as(new_program), interrupted, "timed out", PackageDelivery::trickle,
         [](InstallSettings& limits) {
             // A 1 byte/s floor that the trickling server stays above, together with a one-second
             // overall deadline, so only the deadline can stop this download.
             limits.download_floor.bytes_per_second = 1;
             limits.download_deadline = 1s;
         }},
    };
    for (const PackageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the update data so each case's log holds the check line at index 0 and the
        // install request at index 1.
        fs::remove_all(updater_dir_);
        reset_program_folder();
        // A fresh shell per case, so restarts and events belong to this case only.
        HeadlessShell app(data_.path());
        app.set_program_file(program_);
        {
            // Drops any pending update so the check below must fill it from this case's offer.
            std::lock_guard lock(pending().mutex);
            pending().update.reset();
        }
        updates_.offer(UpdateServerStandin::Release{.version = "1.13.0",
                                                    .package = c.package,
                                                    .signature = c.signature,
                                                    .delivery = c.delivery});
        // Checks through app rather than the command, so this case's shell is the one that records
        // events.
        ASSERT_TRUE(check_launcher_update(app, *config_, pending()));
        InstallSettings limits = settings();
        if (c.limits) {
            c.limits(limits);
        }

        const auto result = install_launcher_update_with(app, pending(), runtime(), limits);

        const auto lines = log_lines();
        // At least the check line and the install request, before any outcome.
        ASSERT_GE(lines.size(), 2U);
        EXPECT_EQ(lines[1], good_install_log[0]);
        if (c.failed_step.empty()) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(program_folder(),
                      (FolderContent{{"Quorvel", c.package}, {".Quorvel.previous", old_program}}));
            EXPECT_EQ(app.restarts(), std::vector<fs::path>{program_});
            EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), good_install_log);
            EXPECT_TRUE(marker());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(to_json(result.error()), failure(install_failed));
            // The program byte for byte, nothing beside it, no marker.
            EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program}}));
            EXPECT_TRUE(app.restarts().empty());
            EXPECT_FALSE(marker());
            const std::string& last = lines.back();
            EXPECT_TRUE(last.starts_with("ÉCHEC (" + c.failed_step + ") : ")) << last;
            EXPECT_NE(last.find(c.cause), std::string::npos) << last;
            // A refused package logs 4 lines (check, request, download finished, failure). An
            // interrupted download logs 3 (check, request, failure), because the download-finished
            // line never comes.
            const bool ended = c.failed_step == refused;
            EXPECT_EQ(lines.size(), ended ? 4U : 3U);
            // A failed install keeps the pending update, so the player can try again.
            EXPECT_EQ(pending_version(), "1.13.0");
        }
        // Progress totals are null when the server sends no Content-Length, and otherwise the
        // package size.
        for (const auto& event : app.events_named(update_progress_event)) {
            EXPECT_EQ(event.payload["total"], c.delivery == PackageDelivery::without_length
                                                  ? json(nullptr)
                                                  : json(c.package.size()));
        }
    }
}

// Whether the condition came true before a bound that only a broken launcher reaches.
bool comes_true(const std::function<bool()>& condition) {
    // Checks the condition first, then every 5 ms. Once 20 s have passed it answers false without
    // checking again.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether the process has ended: gone, or a zombie not yet reaped by whoever inherited it.
bool has_ended(pid_t pid) {
    // A /proc stat line reads "pid (name) state …". An unreadable file means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // Searches from the right because the name in parentheses may itself contain ')' or spaces;
    // the state letter sits two characters after the last ')'. With no ')' at all, the answer is
    // false.
    const auto after_name = line.rfind(')');
    return after_name != std::string::npos && line.substr(after_name + 2, 1) == "Z";
}

// The launcher is killed (SIGKILL, so nothing of its own runs) while it receives the package or
// while the new program answers the version option: the next start leaves only the program, and
// the checked program does not outlive the launcher.
TEST_F(UpdateCommandsTest, ALauncherKilledDuringTheUpdateLeavesNothingBehind) {
    // The name the download writes the package under, beside the program.
    const fs::path part = program_.parent_path() / ".Quorvel.update";
    // The hanging stub writes its pid here; the file's existence shows the version check has
    // started the new program.
    const fs::path checked_pid = install_.path() / "checked-pid";
    const std::string hanging_program = stub_program("pid " + checked_pid.string() + "\nhang\n");
    struct Case {
        const char* name;
        std::string package;
        // The delivery mode; trickle keeps the download running long enough to be interrupted.
        PackageDelivery delivery;
        std::function<bool()> reached; // the launcher is in the step to interrupt
    };
    const std::vector<Case> cases = {
        {"during the download", new_program, PackageDelivery::trickle,
         [&part] {
             // The error_code overload returns static_cast<uintmax_t>(-1) for a missing file,
             // which is greater than 0. That is why the error must be tested too.
             std::error_code error;
             return fs::file_size(part, error) > 0 && !error;
         }},
        {"during the check", hanging_program, PackageDelivery::whole,
         [&checked_pid] { return fs::exists(checked_pid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_folder();
        fs::remove(checked_pid);
        updates_.offer(UpdateServerStandin::Release{
            .version = "1.13.0",
            .package = c.package,
            .signature = standins::minisign_signature_text(
                key_, c.package, {.trusted_comment = standins::release_trusted_comment("1.13.0")}),
            .delivery = c.delivery});
        HeadlessShell app(data_.path());
        app.set_program_file(program_);
        ASSERT_TRUE(check_launcher_update(app, *config_, pending()));
        InstallSettings limits = settings();
        // Long enough that the stub is still being waited for when the launcher is killed.
        limits.version_answer_timeout = 60s;

        // The child runs the install on its own copies of the states and exits at once. The parent
        // only observes files, the server's request list and the processes.
        const pid_t launcher = ::fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0) {
            // The parent reads what the update did from the files and the other launcher.
            static_cast<void>(install_launcher_update_with(app, pending(), runtime(), limits));
            ::_exit(0);
        }
        // The kill follows whether or not the step was reached, so no child outlives the case. The
        // reached assertion comes only after waitpid.
        const bool reached = comes_true(c.reached);
        ::kill(launcher, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
        ASSERT_TRUE(reached) << testing::PrintToString(log_lines());
        // The child must have died from the signal rather than finishing the install first.
        ASSERT_TRUE(WIFSIGNALED(status));
        // The killed launcher asked for the package (read under the stand-in's lock, after it).
        EXPECT_EQ(updates_.targets().back(), "/launcher/packages/Quorvel");

        // Only in the check case: the new program that was being checked must end on its own after
        // its launcher died.
        if (fs::exists(checked_pid)) {
            const pid_t checked = std::stoi(read_text(checked_pid));
            EXPECT_TRUE(comes_true([checked] { return has_ended(checked); }))
                << "the checked program " << checked << " still runs";
        }
        // A new launcher start on the same data folder; after its setup, only the old program may
        // remain in the folder.
        HeadlessShell next(data_.path());
        next.set_program_file(program_);
        app::setup_app(next, states_, {});
        EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program}}));
        // The start's session renewal and log connection end with its shell.
        EXPECT_TRUE(wait_for_idle_tasks(10s));
        reset_launcher_log_for_tests();
    }
}

// A launcher whose update waits at one of its steps until the test lets it go on: at its first
// progress event, or when it logs a given line. It says it waits by creating `reached`, and goes on
// once `go` exists.
class PausingShell : public HeadlessShell {
  public:
    PausingShell(fs::path data, std::string pause_at, fs::path reached, fs::path go)
        : HeadlessShell(std::move(data)), pause_at_(std::move(pause_at)),
          reached_(std::move(reached)), go_(std::move(go)) {}

    // The pause step is either the first progress event or a game-log event whose text is "Mise à
    // jour : " followed by pause_at.
    void emit_event(std::string_view name, const json& payload) override {
        const bool step =
            pause_at_ == update_progress_event
                ? name == update_progress_event
                : name == "game-log" && payload.value("text", "") == "Mise à jour : " + pause_at_;
        // exchange lets only the first matching event pause. The wait runs in the emitting thread,
        // so the update itself is held there.
        if (step && !paused_.exchange(true)) {
            write_text(reached_, "");
            // No timeout here; if go never appears, the kill in PausedLauncher's destructor is the
            // only way the process ends.
            while (!fs::exists(go_)) {
                std::this_thread::sleep_for(5ms);
            }
        }
        HeadlessShell::emit_event(name, payload);
    }

  private:
    std::string pause_at_;
    fs::path reached_;
    fs::path go_;
    std::atomic<bool> paused_{false};
};

// The exact answer a second launcher must get while another update holds the program.
const json another_update_under_way =
    failure("Une mise à jour du launcher est déjà en cours dans une autre fenêtre. Attendez "
            "qu'elle se termine, puis relancez le launcher.");

// Where an update is held while another launcher of the same program, with the same data folder,
// starts its own: at each step, from the download to the moment before the new program takes the
// running one's place.
struct UpdateStep {
    const char* name;
    // Left empty for the version-check step. There the new program itself creates the reached file
    // and waits for go, so the shell never needs to match a line.
    std::string pause_at; // the first progress event, or a line of the update's log
    std::string package;
};

// A launcher process whose update waits at one of its steps; killed should the test end before
// it lets it go on.
class PausedLauncher {
  public:
    // Takes over the forked child's pid; the object alone reaps it.
    PausedLauncher(pid_t pid, fs::path go) : pid_(pid), go_(std::move(go)) {}
    PausedLauncher(const PausedLauncher&) = delete;
    PausedLauncher& operator=(const PausedLauncher&) = delete;
    ~PausedLauncher() {
        // finish sets pid_ to -1, so a child that was let go on is not killed here.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Lets its update go on and answers whether it installed its program.
    bool finish() {
        // Creating go_ releases both the pausing shell and a waiting new program.
        write_text(go_, "");
        int status = 0;
        const pid_t ended = ::waitpid(std::exchange(pid_, -1), &status, 0);
        // True only for a normal exit with status 0. The child exits that way only when the
        // install succeeded and restarted the program exactly once.
        return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t pid_;
    fs::path go_;
};

class TwoUpdatesTest : public UpdateCommandsTest {
  protected:
    // One step per point where an update can be held: during and after the download, during the
    // version check, after the checks, and just before the swap.
    std::vector<UpdateStep> steps() const {
        // While it answers the version option, the new program waits to be let go on.
        const std::string waiting = stub_program("pid " + reached_.string() + "\nwait " +
                                                 go_.string() + "\nprint 1.13.0\n");
        // The version-check step serves a program that writes its pid to reached_, waits for go_,
        // then answers 1.13.0. The other steps serve new_program.
        return {
            {"during the download", std::string(update_progress_event), new_program},
            {"after the download", "téléchargement terminé, vérification de la signature…",
             new_program},
            {"during the version check", "", waiting},
            {"after the checks",
             "signature vérifiée (" + std::to_string(new_program.size()) + " octets).",
             new_program},
            {"before the rename", "lancement de l'installateur.", new_program},
        };
    }

    // Offers the step's package as the release 1.13.0 and starts its update in a launcher process
    // of its own, which waits at `step`; answers once it waits.
    std::unique_ptr<PausedLauncher> start_paused_update(const UpdateStep& step) {
        // Resets the folder, the update data and both signal files, so a file left by a previous
        // step cannot count as reached or go.
        reset_program_folder();
        fs::remove_all(updater_dir_);
        fs::remove(reached_);
        fs::remove(go_);
        updates_.offer(UpdateServerStandin::Release{
            .version = "1.13.0",
            .package = step.package,
            .signature = standins::minisign_signature_text(
                key_, step.package,
                {.trusted_comment = standins::release_trusted_comment("1.13.0")}),
            .delivery = PackageDelivery::whole});
        {
            // The check runs in the parent so the pending update is in the shared state before the
            // fork copies it into the child.
            HeadlessShell checker(data_.path());
            EXPECT_TRUE(check_launcher_update(checker, *config_, pending()));
        }
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            PausingShell app(data_.path(), step.pause_at, reached_, go_);
            app.set_program_file(program_);
            // Routes log lines through this shell, so PausingShell receives the game-log events it
            // matches against.
            set_log_app_handle(&app);
            // Exit code 0 only when the install returned success and restarted the program exactly
            // once.
            const auto result = install_launcher_update_with(app, pending(), runtime(), settings());
            ::_exit(result && app.restarts() == std::vector<fs::path>{program_} ? 0 : 1);
        }
        auto paused = std::make_unique<PausedLauncher>(launcher, go_);
        // Answers only once the child is waiting, or after the 20 s bound fails the expectation.
        EXPECT_TRUE(comes_true([this] { return fs::exists(reached_); }))
            << testing::PrintToString(log_lines());
        return paused;
    }

    const fs::path reached_ = install_.path() / "reached";
    const fs::path go_ = install_.path() / "go";
};

// Two launchers of one program, with one data folder, both install the update: whichever step the
// first has reached, the second is refused at once and touches nothing of it, and the first puts
// the program it checked in place.
TEST_F(TwoUpdatesTest, OneInstallsTheCheckedProgramAndTheOtherIsRefusedAtOnce) {
    // Snapshots the folder, log, marker and request count while the first launcher waits. The
    // second attempt must leave every one of them unchanged.
    for (const UpdateStep& step : steps()) {
        SCOPED_TRACE(step.name);
        const auto first = start_paused_update(step);
        const FolderContent folder = program_folder();
        const std::vector<std::string> log = log_lines();
        const std::optional<Marker> written = marker();
        const std::size_t requests = updates_.targets().size();

        HeadlessShell second(data_.path());
        second.set_program_file(program_);
        // Runs in this process with fresh shell state, but on the same program and data folder as
        // the paused child.
        const auto refused = install_launcher_update_with(second, pending(), runtime(), settings());

        ASSERT_FALSE(refused);
        EXPECT_EQ(to_json(refused.error()), another_update_under_way);
        EXPECT_TRUE(second.events_named(update_progress_event).empty());
        EXPECT_EQ(updates_.targets().size(), requests);
        EXPECT_EQ(program_folder(), folder);
        EXPECT_EQ(log_lines(), log);
        EXPECT_EQ(marker(), written);
        EXPECT_EQ(read_text(program_), old_program);

        // Lets the first launcher go on; it must still install and restart after the refusal.
        EXPECT_TRUE(first->finish()) << testing::PrintToString(log_lines());
        // The first launcher asked for the package (read under the stand-in's lock, after it).
        EXPECT_EQ(updates_.targets().back(), "/launcher/packages/Quorvel");
        EXPECT_EQ(program_folder(),
                  (FolderContent{{"Quorvel", step.package}, {".Quorvel.previous", old_program}}));
        // The lock is released at the end, so a new claim on the same program must now succeed.
        EXPECT_EQ(log_lines().back(), "installée, relance du launcher.");
        // The update over, the next one may begin.
        EXPECT_TRUE(UpdateUnderWay::claim(program_));
    }
}

// Whatever takes the package's name once it is received (here an unchecked program renamed there
// while the update waits) is never checked in its place nor put in the program's place: the
// update checks the file it received and keeps the program as it was.
TEST_F(TwoUpdatesTest, AProgramRenamedOverThePackageNeverTakesTheProgramsPlace) {
    const fs::path part = program_.parent_path() / ".Quorvel.update";
    const fs::path unchecked = install_.path() / "unchecked";
    // It would pass the version check, but it is not the release signed.
    const std::string unchecked_program = stub_program("print 1.13.0\nexit 0\n");
    for (const UpdateStep& step : steps()) {
        // Skips the download step, where the package is not yet fully received under its name.
        if (step.pause_at == update_progress_event) {
            continue;
        }
        SCOPED_TRACE(step.name);
        const auto first = start_paused_update(step);
        write_text(unchecked, unchecked_program);
        fs::permissions(unchecked, fs::perms(0755));
        // The rename replaces the received file under the same name while the first launcher waits
        // at its step.
        fs::rename(unchecked, part);

        // The first launcher must not exit with success once its swap is refused.
        EXPECT_FALSE(first->finish());
        EXPECT_EQ(updates_.targets().back(), "/launcher/packages/Quorvel");

        // The planted file stays beside the unchanged program, and no marker is written.
        EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program},
                                                   {".Quorvel.update", unchecked_program}}));
        EXPECT_FALSE(marker());
        const auto lines = log_lines();
        ASSERT_GE(lines.size(), 2U);
        // The checks passed on the package received, which alone might have taken the place.
        EXPECT_EQ(lines[lines.size() - 2], "lancement de l'installateur.");
        EXPECT_TRUE(
            lines.back().starts_with("ÉCHEC (installateur non lancé) : remplacement refusé : "))
            << lines.back();
        EXPECT_TRUE(lines.back().ends_with("n'est plus le paquet vérifié")) << lines.back();
        // Removes the planted file so the next step starts clean.
        fs::remove(part);
    }
}

TEST_F(UpdateCommandsTest, ABusyGameRefusesTheInstallationBeforeAnyDownload) {
    check_offer(release("1.13.0"));
    for (const bool import : {false, true}) {
        {
            std::lock_guard lock(runtime().mutex);
            // The first round has a game preparing; the second has an idle game with a settings
            // import holding it.
            runtime().phase = import ? game::GamePhase::idle : game::GamePhase::preparing;
            runtime().holder = import ? game::GameHolder::settings_import : game::GameHolder::none;
        }
        const auto answer = call("install_launcher_update");
        EXPECT_EQ(answer.value,
                  failure("Fermez Minecraft (ou attendez la fin de la préparation) avant de "
                          "mettre à jour le launcher."));
    }
    // One request in all, the check; neither refusal reached the server.
    EXPECT_EQ(updates_.targets().size(), 1U); // the check only
    EXPECT_EQ(read_text(program_), old_program);
}

TEST_F(UpdateCommandsTest, AGameStartedDuringTheDownloadStopsTheInstallationAfterTheSignature) {
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "settings import" : "game");
        fs::remove_all(updater_dir_);
        game::GameRuntime& game = runtime();
        {
            std::lock_guard lock(game.mutex);
            game.phase = game::GamePhase::idle;
            game.holder = game::GameHolder::none;
        }
        // The game starts idle, and the shell turns it busy at the first progress event of the
        // download.
        BusyDuringDownloadShell app(data_.path(), game, import);
        app.set_program_file(program_);
        {
            std::lock_guard lock(pending().mutex);
            pending().update.reset();
        }
        updates_.offer(release("1.13.0"));
        ASSERT_TRUE(check_launcher_update(app, *config_, pending()));

        const auto result = install_directly(app);

        ASSERT_FALSE(result);
        EXPECT_EQ(to_json(result.error()),
                  failure("Le jeu a démarré pendant le téléchargement. Fermez-le puis relancez la "
                          "mise à jour."));
        // The signature line comes before the abort, so the game is checked again only after
        // verification and before the installer starts.
        EXPECT_EQ(log_lines(), (std::vector<std::string>{
                                   "Version 1.13.0 disponible (installée : 1.12.3).",
                                   good_install_log[0], good_install_log[1], good_install_log[2],
                                   "Abandon : le jeu a démarré pendant le téléchargement."}));
        EXPECT_FALSE(marker());
        EXPECT_EQ(read_text(program_), old_program);
        EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program}}));
        EXPECT_TRUE(app.restarts().empty());
    }
}

TEST_F(UpdateCommandsTest, AProgramFolderThatCannotBeWrittenLeavesTheProgramAlone) {
    check_offer(release("1.13.0"));
    // 0555 makes the program's folder read-only for its owner.
    fs::permissions(program_.parent_path(), fs::perms(0555));
    Result<json> result;
    {
        const WithoutPermissionOverride no_override;
        const fs::path probe = program_.parent_path() / "probe";
        // If the thread can still create a file there, the folder cannot refuse it. The test then
        // restores the folder and skips.
        if (const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) {
            ::close(fd);
            fs::remove(probe);
            fs::permissions(program_.parent_path(), fs::perms(0755));
            GTEST_SKIP() << "this thread still writes a read-only folder";
        }
        // The install runs inside the scope, while the capability is lowered.
        result = install_directly(shell_);
    }
    // Restored before any assertion, so a failed ASSERT never leaves the folder unwritable for
    // cleanup.
    fs::permissions(program_.parent_path(), fs::perms(0755));

    ASSERT_FALSE(result);
    EXPECT_EQ(to_json(result.error()), failure(install_failed));
    EXPECT_EQ(read_text(program_), old_program);
    EXPECT_EQ(program_folder(), (FolderContent{{"Quorvel", old_program}}));
    EXPECT_FALSE(marker());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3U);
    // The third line must carry the interrupted-download label: check, request, then this failure,
    // with no download-finished line.
    EXPECT_TRUE(lines[2].starts_with("ÉCHEC (téléchargement interrompu) : ")) << lines[2];
    EXPECT_TRUE(shell_.restarts().empty());
}

// The player of a system-wide install cannot write the program's folder: the offer says who
// updates it, and the page shows that instead of the install button.
TEST_F(UpdateCommandsTest, TheOfferSaysWhenOnlyTheSystemCanReplaceTheProgram) {
    updates_.offer(release("1.13.0"));
    struct Case {
        const char* name;
        fs::perms folder;
        json blocked;
    };
    // A writable folder must give a null blocked field; a read-only one must give
    // system_install_blocked.
    const std::vector<Case> cases = {
        {"a folder the player writes", fs::perms(0755), nullptr},
        {"a folder the player cannot write", fs::perms(0555), system_install_blocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(program_.parent_path(), c.folder);
        Result<json> answer;
        {
            const WithoutPermissionOverride no_override;
            const fs::path probe = program_.parent_path() / "probe";
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                fs::remove(probe);
            }
            // Only the read-only case needs a folder that refuses writes; the writable case goes
            // on either way.
            if (fd >= 0 && c.folder == fs::perms(0555)) {
                fs::permissions(program_.parent_path(), fs::perms(0755));
                GTEST_SKIP() << "this thread still writes a read-only folder";
            }
            // Checks with the key given directly, so the answer includes the blocked field for
            // this folder.
            answer = check_launcher_update_with(shell_, *config_, pending(), public_key_);
        }
        fs::permissions(program_.parent_path(), fs::perms(0755));

        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, (json{{"version", "1.13.0"},
                                 {"notes", "Corrections diverses."},
                                 {"blocked", c.blocked}}));
    }
}

// Without an update key no update could ever be verified: none is looked for.
TEST_F(UpdateCommandsTest, ABuildWithoutAnUpdateKeyLooksForNoUpdate) {
    updates_.offer(release("1.13.0"));

    // With an empty key, the check must answer null and send no request, keep no pending update
    // and write no log line.
    const Result<json> answer = check_launcher_update_with(shell_, *config_, pending(), "");

    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, nullptr);
    EXPECT_TRUE(updates_.targets().empty());
    EXPECT_FALSE(pending_version());
    EXPECT_TRUE(log_lines().empty());
    // The same server, asked with a key, offers the release.
    const Result<json> with_key =
        check_launcher_update_with(shell_, *config_, pending(), public_key_);
    ASSERT_TRUE(with_key);
    EXPECT_EQ((*with_key)["version"], "1.13.0");
}

TEST_F(UpdateCommandsTest, InstallingWithoutAPendingUpdateIsRefused) {
    // With nothing checked, the install is refused before any request.
    EXPECT_EQ(call("install_launcher_update").value, failure("Aucune mise à jour à installer."));
    EXPECT_TRUE(updates_.targets().empty());
}

TEST_F(UpdateCommandsTest, ChecksAnswerAndLogOnlyANewVersion) {
    auto quiet_notes = release("1.13.0");
    quiet_notes.notes = " \n\t ";
    // Steps run in order over shared pending and log state; each one depends on what the earlier
    // steps left.
    struct Step {
        const char* name;
        std::optional<UpdateServerStandin::Release> offered;
        int failing_status;
        CommandAnswer answer;
        std::optional<std::string> pending_after;
        std::vector<std::string> new_lines;
    };
    const json error = failure("Impossible de chercher une mise à jour.");
    const std::vector<Step> steps = {
        {"nothing offered", std::nullopt, 0, {true, nullptr}, std::nullopt, {}},
        {"a newer version",
         release("1.13.0"),
         0,
         {true, {{"version", "1.13.0"}, {"notes", "Corrections diverses."}, {"blocked", nullptr}}},
         "1.13.0",
         {"Version 1.13.0 disponible (installée : 1.12.3)."}},
        {"the same version again, blank notes",
         quiet_notes,
         0,
         {true, {{"version", "1.13.0"}, {"notes", nullptr}, {"blocked", nullptr}}},
         "1.13.0",
         {}},
        {"the API failing keeps the pending update",
         std::nullopt,
         503,
         {false, error},
         "1.13.0",
         {"Vérification impossible : "}},
        {"another version",
         release("1.14.0-beta.1"),
         0,
         {true,
          {{"version", "1.14.0-beta.1"}, {"notes", "Corrections diverses."}, {"blocked", nullptr}}},
         "1.14.0-beta.1",
         {"Version 1.14.0-beta.1 disponible (installée : 1.12.3)."}},
        {"the running version is no update",
         release("1.12.3"),
         0,
         {true, nullptr},
         std::nullopt,
         {}},
        {"an older version is no update", release("1.12.2"), 0, {true, nullptr}, std::nullopt, {}},
        {"a newer version again",
         release("1.13.0"),
         0,
         {true, {{"version", "1.13.0"}, {"notes", "Corrections diverses."}, {"blocked", nullptr}}},
         "1.13.0",
         {"Version 1.13.0 disponible (installée : 1.12.3)."}},
    };
    // Counts the log lines seen so far; each step's new lines are checked as prefixes of the lines
    // after that count.
    std::size_t logged = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        updates_.offer(step.offered);
        // Status 0 is used for steps where the server answers with its offer; 503 makes the check
        // fail.
        updates_.override_checks(step.failing_status);
        const CommandAnswer answer = call("check_launcher_update");
        EXPECT_EQ(answer.resolved, step.answer.resolved);
        EXPECT_EQ(answer.value, step.answer.value);
        EXPECT_EQ(pending_version(), step.pending_after);
        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), logged + step.new_lines.size());
        for (std::size_t i = 0; i < step.new_lines.size(); ++i) {
            EXPECT_TRUE(lines[logged + i].starts_with(step.new_lines[i])) << lines[logged + i];
        }
        logged = lines.size();
    }
    // Every check asks the same path, built from the system, this build's architecture and the
    // running version.
    for (const std::string& target : updates_.targets()) {
        EXPECT_EQ(target,
                  "/launcher/update/linux/" + std::string(program_architecture()) + "/1.12.3");
    }
}

TEST_F(UpdateCommandsTest, RefusesUnreadableOrUnsafeDescriptions) {
    struct Case {
        const char* name;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"not JSON", "<html>"},
        {"no url", R"({"version":"2.0.0","signature":"x"})"},
        {"version not a text", R"({"version":2,"url":"https://a/b","signature":"x"})"},
        {"plain http package", R"({"version":"2.0.0","url":"http://127.0.0.1/p","signature":"x"})"},
        {"unreadable version", R"({"version":"2.0","url":"https://a/b","signature":"x"})"},
        {"key given twice",
         R"({"version":"2.0.0","version":"2.0.1","url":"https://a/b","signature":"x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server answers 200 with this body. Each body must make the check fail and leave no
        // pending update.
        updates_.override_checks(200, c.body);
        EXPECT_EQ(call("check_launcher_update").value,
                  failure("Impossible de chercher une mise à jour."));
        EXPECT_FALSE(pending_version());
    }
}

TEST_F(UpdateCommandsTest, OpensTheFirstDebianPackageOfTheLatestReleaseOnlyUnderTheApi) {
    // A package under the API's own base address, the only kind that may be opened.
    const std::string deb = base() + "/launcher/files/quorvel-portal_1.13.0_amd64.deb";
    const json open_failed = failure("Impossible d'ouvrir le téléchargement. Réessayez plus tard.");
    struct Case {
        const char* name;
        json listing;
        std::optional<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"the package among other files",
         {{"version", "1.13.0"},
          {"files",
           {{{"name", "Quorvel_1.13.0_x64-setup.exe"},
             {"url", base() + "/launcher/files/setup.exe"}},
            {{"name", "quorvel-portal_1.13.0_amd64.deb"}, {"url", deb}}}}},
         deb},
        {"the first package points elsewhere, a later one would qualify",
         {{"files",
           {{{"name", "quorvel-portal_1.13.0_amd64.deb"},
             {"url", "https://ailleurs.example/q.deb"}},
            {{"name", "quorvel-portal_1.13.0_amd64.deb"}, {"url", deb}}}}},
         std::nullopt},
        {"an address that only begins like the API's",
         {{"files", {{{"name", "q_amd64.deb"}, {"url", base() + ".example/q.deb"}}}}},
         std::nullopt},
        {"the first package has no url text",
         {{"files",
           {{{"name", "q_amd64.deb"}, {"url", 3}}, {{"name", "r_amd64.deb"}, {"url", deb}}}}},
         std::nullopt},
        {"no package", {{"files", {{{"name", "Quorvel.AppImage"}, {"url", deb}}}}}, std::nullopt},
        {"no files", json::object(), std::nullopt},
        {"files not a list", {{"files", "quorvel_amd64.deb"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(updater_dir_);
        HeadlessShell app(data_.path());
        updates_.set_latest(c.listing);
        ::testing::internal::CaptureStderr();
        // Stderr is captured because the reason for a refusal goes there, not to the update log.
        const auto result = open_launcher_installer(app, *config_);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        // Only the first _amd64.deb entry counts. If its url is elsewhere or not a text, a later
        // good entry is not used.
        if (c.opened) {
            ASSERT_TRUE(result);
            EXPECT_EQ(app.opened(), std::vector<std::string>{*c.opened});
            EXPECT_EQ(log_lines(),
                      std::vector<std::string>{
                          "ouverture du téléchargement de l'installateur (_amd64.deb)."});
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(to_json(result.error()), open_failed);
            EXPECT_NE(logged.find("installateur _amd64.deb absent de la dernière version"),
                      std::string::npos)
                << logged;
            EXPECT_TRUE(app.opened().empty());
            EXPECT_TRUE(log_lines().empty());
        }
    }
}

TEST_F(UpdateCommandsTest, AFailedOpenerOrListingIsReported) {
    updates_.set_latest({{"files", {{{"name", "q_amd64.deb"}, {"url", base() + "/q.deb"}}}}});
    // First the opener fails with a good listing. Then the API points at port 1 on the local
    // machine, so the listing request itself fails. Both must give the same answer.
    shell_.fail_open("aucun navigateur");
    const json open_failed = failure("Impossible d'ouvrir le téléchargement. Réessayez plus tard.");
    EXPECT_EQ(call("open_launcher_installer").value, open_failed);
    config_->api_base_url = "https://127.0.0.1:1";
    EXPECT_EQ(call("open_launcher_installer").value, open_failed);
}

TEST_F(UpdateCommandsTest, AFailureReportIsShownUntilDismissed) {
    EXPECT_EQ(call("last_update_failure").value, nullptr);
    {
        std::lock_guard lock(failed().mutex);
        // The failed-update marker is put straight into the shared state, and pending.json is
        // created so dismissal has a file to remove.
        failed().marker =
            Marker{.from = "1.12.2", .to = "1.12.3", .started_at = 5, .reported = true};
    }
    write_text(updater_dir_ / "pending.json", "{}");
    EXPECT_EQ(call("last_update_failure").value, (json{{"from", "1.12.2"}, {"to", "1.12.3"}}));

    // Dismisses twice; the second time nothing is held, yet the answer, the cleared state and the
    // missing file are the same.
    for (int dismissal = 0; dismissal < 2; ++dismissal) {
        const auto answer = call("dismiss_update_failure");
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, nullptr);
        EXPECT_EQ(call("last_update_failure").value, nullptr);
        EXPECT_FALSE(fs::exists(updater_dir_ / "pending.json"));
    }
    // Dismissing with nothing held still logs.
    EXPECT_EQ(log_lines(),
              std::vector<std::string>(2, "avertissement d'échec ignoré par le joueur."));
}

} // namespace
} // namespace qv::updater
