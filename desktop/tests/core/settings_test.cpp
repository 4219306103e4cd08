/*
 * Tests the settings kept as settings.json in the shell's folder. Loading falls back to the
 * defaults for a missing file and for any fault, and reading from the page passes on the readers'
 * own messages. Saving checks some fields in a fixed order and clamps or trims others, while the
 * flag setters write only on change. A file that loaded as the defaults is renamed to a
 * timestamped side file before any write replaces it, and the log says where; if that rename
 * fails, nothing is written. Each test uses a fresh temporary folder and a launcher log reset on
 * set-up and tear-down.
 */
#include "core/json.hpp"
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "support/headless_shell.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv::inline core {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;

// The refusal texts the save must give; each is also expected in the log after "Erreur :
// paramètres refusés : ".
constexpr std::string_view ram_refused =
    "La mémoire maximale doit être comprise entre 512 Mo et 64 Go.";
constexpr std::string_view jvm_refused = "Les arguments JVM sont trop longs.";
constexpr std::string_view java_refused = "Java est introuvable à l'emplacement indiqué.";
constexpr std::string_view game_dir_refused = "Le dossier du jeu doit être un chemin absolu.";

// Java arguments of `bytes` bytes, 500 of the characters taking two bytes each.
std::string jvm_args_of(std::size_t bytes) {
    // bytes must be at least 1000, or the subtraction wraps. For example, 2000 gives 1000 'x' then
    // 500 two-byte 'é', which is 2000 bytes but 1500 characters, so the refusal at 2001 shows the
    // limit counts bytes.
    std::string text(bytes - 1000, 'x');
    for (int i = 0; i < 500; ++i) {
        text += "é";
    }
    return text;
}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_launcher_log_for_tests(); }
    void TearDown() override { reset_launcher_log_for_tests(); }

    fs::path file() const { return folder.path() / "settings.json"; }
    void put(std::string_view text) const { write_text(file(), text); }

    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        for (const LogLine& line : snapshot_logs()) {
            texts.push_back(line.text);
        }
        return texts;
    }

    TempFolder folder;
    // Declared after folder, so the shell is built from that folder's path and the settings live
    // in it.
    HeadlessShell shell{folder.path()};
};

TEST_F(SettingsTest, NoFileGivesTheDefaults) {
    // The defaults, in the order the file writes them; loading with no file must neither create
    // the file nor log anything.
    EXPECT_EQ(get_settings(shell).dump(),
              R"({"ramMinMb":2048,"ramMaxMb":4096,"jvmArgs":"","javaPath":null,)"
              R"("fullscreen":false,"windowWidth":1280,"windowHeight":720,"autoConnect":false,)"
              R"("minimizeWhilePlaying":false,"openLogsOnLaunch":false,"gameDir":null,)"
              R"("betaChannel":true,"staffRank":false,"personalModsEnabled":true,)"
              R"("importOffered":false})");
    EXPECT_EQ(import_prompt_needed(shell), true);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(SettingsTest, LoadTakesWhatIsValidAndDefaultsOnAnyFault) {
    struct Case {
        std::string name;
        std::string text;
        std::function<void(Settings&)> expected;
    };
    const auto defaults = [](Settings&) {};
    // A single fault makes the whole file give the defaults even beside valid members, as in
    // "negative". Misspelt and unknown keys are skipped, and null is taken only by optional
    // members.
    const std::vector<Case> cases = {
        {"partial", R"({"ramMaxMb": 8192})", [](Settings& s) { s.ram_max_mb = 8192; }},
        {"misspelt key", R"({"ramMaxMB": 8192, "fullscreen": true})",
         [](Settings& s) { s.fullscreen = true; }},
        {"unknown nested value skipped", R"({"autre": {"a": [1, 2]}, "autoConnect": true})",
         [](Settings& s) { s.auto_connect = true; }},
        {"optional texts", R"({"javaPath": "/usr/bin/java", "gameDir": null})",
         [](Settings& s) { s.java_path = "/usr/bin/java"; }},
        {"white space around", " \n{\"windowWidth\": 1920}\n\t",
         [](Settings& s) { s.window_width = 1920; }},
        {"negative", R"({"ramMaxMb": -1, "fullscreen": true})", defaults},
        {"trailing comma", R"({"ramMaxMb": 8192,})", defaults},
        {"duplicate key", R"({"ramMaxMb": 8192, "ramMaxMb": 8192})", defaults},
        {"fraction", R"({"ramMaxMb": 8192.0})", defaults},
        {"above u32", R"({"ramMaxMb": 4294967296})", defaults},
        {"wrong type", R"({"fullscreen": "true"})", defaults},
        {"null for a plain field", R"({"jvmArgs": null})", defaults},
        {"content after", R"({"ramMaxMb": 8192} {})", defaults},
        {"not an object", R"([])", defaults},
        {"not JSON", "ramMaxMb=8192", defaults},
        {"empty file", "", defaults},
    };
    for (const Case& c : cases) {
        put(c.text);
        Settings expected;
        c.expected(expected);
        // The same folder is reused, with each case overwriting the file before loading.
        EXPECT_EQ(load_settings(shell), expected) << c.name;
    }
    EXPECT_TRUE(snapshot_logs().empty());
}

TEST_F(SettingsTest, ReadingFromThePageTakesDefaultsAndGivesTheReadersMessages) {
    const auto read = settings_from_json(json::parse(R"({"ramMinMb": 1024, "gameDir": "/jeux"})"));
    ASSERT_TRUE(read);
    Settings expected;
    expected.ram_min_mb = 1024;
    expected.game_dir = "/jeux";
    EXPECT_EQ(*read, expected);

    // Each expected message is taken from the member's reader itself, so settings_from_json must
    // pass that reader's message on unchanged, with no member name added.
    const std::vector<std::pair<json, std::string>> refused = {
        {json::parse(R"({"fullscreen": "oui"})"), read_bool(json("oui")).error()},
        {json::parse(R"({"ramMaxMb": -1})"), read_u32(json(-1)).error()},
        {json::parse(R"({"windowWidth": 4294967296})"), read_u32(json(4294967296)).error()},
        {json::parse(R"({"jvmArgs": null})"), read_string(json(nullptr)).error()},
        {json::parse(R"({"javaPath": 3})"), read_string(json(3)).error()},
    };
    for (const auto& [value, message] : refused) {
        const auto result = settings_from_json(value);
        ASSERT_FALSE(result) << value.dump();
        EXPECT_EQ(result.error(), message);
    }
    EXPECT_FALSE(settings_from_json(json::array()));
}

TEST_F(SettingsTest, FileIsIndentedWithoutFinalLineEnd) {
    Settings settings;
    settings.jvm_args = "-Dnom=\"é\"";
    settings.java_path = "/opt/java/bin/java";
    ASSERT_TRUE(write_settings(shell, settings));
    // Two-space indents, one member per line and no line end after the closing brace; the é is
    // written as is, not escaped, and only the quotes are escaped.
    EXPECT_EQ(read_text(file()), "{\n"
                                 "  \"ramMinMb\": 2048,\n"
                                 "  \"ramMaxMb\": 4096,\n"
                                 "  \"jvmArgs\": \"-Dnom=\\\"é\\\"\",\n"
                                 "  \"javaPath\": \"/opt/java/bin/java\",\n"
                                 "  \"fullscreen\": false,\n"
                                 "  \"windowWidth\": 1280,\n"
                                 "  \"windowHeight\": 720,\n"
                                 "  \"autoConnect\": false,\n"
                                 "  \"minimizeWhilePlaying\": false,\n"
                                 "  \"openLogsOnLaunch\": false,\n"
                                 "  \"gameDir\": null,\n"
                                 "  \"betaChannel\": true,\n"
                                 "  \"staffRank\": false,\n"
                                 "  \"personalModsEnabled\": true,\n"
                                 "  \"importOffered\": false\n"
                                 "}");
    EXPECT_EQ(load_settings(shell), settings);
}

TEST_F(SettingsTest, SaveChecksAndNormalisesInOrder) {
    const fs::path java = folder.path() / "java";
    write_text(java, "#!/bin/sh\n");
    struct Case {
        std::string name;
        std::function<void(Settings&)> input;
        std::string_view error; // empty when the save passes
        std::function<void(Settings&)> saved;
    };
    const auto same = [](Settings&) {};
    // Ram max must lie in 512..65536, and ram min is brought into 256..ram max, so 6000 becomes
    // 4096. The window is clamped to 640..7680 by 480..4320. JVM arguments are trimmed, the U+3000
    // space included, before their 2000-byte limit. A blank Java path or game folder is saved as
    // unset. The game folder must be absolute but need not exist, and the page's staff and import
    // flags are dropped.
    const std::vector<Case> cases = {
        {"ramMax 511", [](Settings& s) { s.ram_max_mb = 511; }, ram_refused, same},
        {"ramMax 65537", [](Settings& s) { s.ram_max_mb = 65537; }, ram_refused, same},
        {"ramMax 512 lowers ramMin", [](Settings& s) { s.ram_max_mb = 512; }, "",
         [](Settings& s) {
             s.ram_max_mb = 512;
             s.ram_min_mb = 512;
         }},
        {"ramMax 65536", [](Settings& s) { s.ram_max_mb = 65536; }, "",
         [](Settings& s) { s.ram_max_mb = 65536; }},
        {"ramMin 100", [](Settings& s) { s.ram_min_mb = 100; }, "",
         [](Settings& s) { s.ram_min_mb = 256; }},
        {"ramMin 6000", [](Settings& s) { s.ram_min_mb = 6000; }, "",
         [](Settings& s) { s.ram_min_mb = 4096; }},
        {"window too small",
         [](Settings& s) {
             s.window_width = 100;
             s.window_height = 0;
         },
         "",
         [](Settings& s) {
             s.window_width = 640;
             s.window_height = 480;
         }},
        {"window too large",
         [](Settings& s) {
             s.window_width = 10000;
             s.window_height = 5000;
         },
         "",
         [](Settings& s) {
             s.window_width = 7680;
             s.window_height = 4320;
         }},
        {"jvmArgs 2000 bytes after trim",
         [](Settings& s) { s.jvm_args = " \t" + jvm_args_of(2000) + "\u3000 "; }, "",
         [](Settings& s) { s.jvm_args = jvm_args_of(2000); }},
        {"jvmArgs 2001 bytes", [](Settings& s) { s.jvm_args = jvm_args_of(2001); }, jvm_refused,
         same},
        {"jvmArgs trimmed", [](Settings& s) { s.jvm_args = "  -Xss2M \n"; }, "",
         [](Settings& s) { s.jvm_args = "-Xss2M"; }},
        {"javaPath blank", [](Settings& s) { s.java_path = " \t "; }, "", same},
        {"javaPath file, trimmed", [&](Settings& s) { s.java_path = " " + java.string() + " "; },
         "", [&](Settings& s) { s.java_path = java.string(); }},
        {"javaPath folder", [&](Settings& s) { s.java_path = folder.path().string(); },
         java_refused, same},
        {"javaPath missing", [&](Settings& s) { s.java_path = (folder.path() / "aucun").string(); },
         java_refused, same},
        {"gameDir relative", [](Settings& s) { s.game_dir = "jeu"; }, game_dir_refused, same},
        {"gameDir absolute missing",
         [&](Settings& s) { s.game_dir = (folder.path() / "x/jeu").string(); }, "",
         [&](Settings& s) { s.game_dir = (folder.path() / "x/jeu").string(); }},
        {"gameDir blank", [](Settings& s) { s.game_dir = "  "; }, "", same},
        {"ramMax before jvmArgs",
         [](Settings& s) {
             s.ram_max_mb = 100;
             s.jvm_args = std::string(3000, 'x');
         },
         ram_refused, same},
        {"jvmArgs before javaPath and gameDir",
         [](Settings& s) {
             s.jvm_args = std::string(3000, 'x');
             s.java_path = "/aucun";
             s.game_dir = "jeu";
         },
         jvm_refused, same},
        {"javaPath before gameDir",
         [](Settings& s) {
             s.java_path = "/aucun";
             s.game_dir = "jeu";
         },
         java_refused, same},
        {"page flags ignored",
         [](Settings& s) {
             s.staff_rank = true;
             s.import_offered = true;
         },
         "", same},
    };
    // When several fields are bad, the first in this order is the error: ram max, then JVM
    // arguments, then Java path, then game folder.
    for (const Case& c : cases) {
        std::error_code ignored;
        // Each case starts with no file and an empty log, so a refused case can be shown to write
        // nothing and log exactly one line.
        fs::remove(file(), ignored);
        reset_launcher_log_for_tests();
        Settings input;
        c.input(input);
        const Result<json> result = save_settings(shell, input);
        if (!c.error.empty()) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(),
                      (CommandError{CommandErrorKind::operation_failed, std::string(c.error)}))
                << c.name;
            EXPECT_EQ(log_texts(), std::vector<std::string>{"Erreur : paramètres refusés : " +
                                                            std::string(c.error)})
                << c.name;
            EXPECT_FALSE(fs::exists(file())) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        Settings expected;
        c.saved(expected);
        // The result is the JSON of what was stored, normalised values included.
        EXPECT_EQ(*result, to_json(expected)) << c.name;
        EXPECT_EQ(load_settings(shell), expected) << c.name;
    }
}

TEST_F(SettingsTest, SaveKeepsTheStoredFlags) {
    // The staff and import flags come from the stored file, not from the page's Settings, so a
    // page save keeps them.
    ASSERT_TRUE(set_staff_rank(shell, true));
    ASSERT_TRUE(mark_import_offered(shell));
    Settings from_page;
    from_page.fullscreen = true;
    const Result<json> saved = save_settings(shell, from_page);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("staffRank"), true);
    EXPECT_EQ(saved->at("importOffered"), true);
    EXPECT_EQ(saved->at("fullscreen"), true);
}

TEST_F(SettingsTest, StaffRankIsWrittenOnlyWhenItChanges) {
    // With nothing to change, no file is created and the result is JSON null.
    EXPECT_EQ(set_staff_rank(shell, false), json(nullptr));
    EXPECT_FALSE(fs::exists(file()));

    ASSERT_TRUE(set_staff_rank(shell, true));
    EXPECT_TRUE(load_settings(shell).staff_rank);
    // Back-dating the file's time lets the next check see whether a same-value call rewrote it.
    const auto old_time = fs::last_write_time(file()) - std::chrono::hours(1);
    fs::last_write_time(file(), old_time);

    ASSERT_TRUE(set_staff_rank(shell, true));
    EXPECT_EQ(fs::last_write_time(file()), old_time);

    ASSERT_TRUE(set_staff_rank(shell, false));
    EXPECT_NE(fs::last_write_time(file()), old_time);
    EXPECT_FALSE(load_settings(shell).staff_rank);
}

TEST_F(SettingsTest, ImportIsOfferedOnce) {
    EXPECT_EQ(import_prompt_needed(shell), true);
    EXPECT_EQ(mark_import_offered(shell), json(nullptr));
    EXPECT_EQ(import_prompt_needed(shell), false);
    EXPECT_EQ(mark_import_offered(shell), json(nullptr));
    EXPECT_TRUE(load_settings(shell).import_offered);
}

// The commands that write the file, each with what it changes from the defaults.
struct Writer {
    std::string name;
    std::function<Result<json>(Shell&)> write;
    // Applies to default Settings what the write should leave in the file.
    std::function<void(Settings&)> written;
};

// Built once and shared; each writer changes a different member from the defaults, so the stored
// file shows which one ran.
const std::vector<Writer>& writers() {
    static const std::vector<Writer> list = {
        {"mark_import_offered", [](Shell& app) { return mark_import_offered(app); },
         [](Settings& s) { s.import_offered = true; }},
        {"set_staff_rank", [](Shell& app) { return set_staff_rank(app, true); },
         [](Settings& s) { s.staff_rank = true; }},
        {"save_settings",
         [](Shell& app) {
             Settings from_page;
             from_page.fullscreen = true;
             return save_settings(app, from_page);
         },
         [](Settings& s) { s.fullscreen = true; }},
    };
    return list;
}

// The names in the folder that start with "settings.json.unreadable-".
std::vector<std::string> side_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("settings.json.unreadable-")) {
            names.push_back(name);
        }
    }
    // Sorted, so the result does not depend on the order of the directory listing.
    std::ranges::sort(names);
    return names;
}

// "settings.json.unreadable-20261216-093000" for this moment, in local time.
std::string side_name_at(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    std::array<char, 32> text{};
    // strftime gives 0 if the text does not fit, which 32 bytes avoids for this 15-character form.
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return "settings.json.unreadable-" + std::string(text.data(), size);
}

std::string put_aside_line(const fs::path& side) {
    return "Réglages illisibles : mis de côté dans " + side.string() +
           " ; les réglages par défaut s'appliquent.";
}

class UnreadableSettingsTest : public SettingsTest {
  protected:
    void empty_folder() const {
        // Removes everything in the folder, side files included, so each case counts only its own
        // side files.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            fs::remove_all(entry.path());
        }
    }

    // The writer succeeds; the file it found went whole into one side file, which `original`
    // reads; the log says where; the new file holds the defaults and the write.
    void expect_put_aside(const Writer& writer,
                          const std::function<std::string(const fs::path&)>& original,
                          const std::string& bytes) {
        SCOPED_TRACE(writer.name);
        const Result<json> result = writer.write(shell);
        ASSERT_TRUE(result) << result.error().message;

        const std::vector<std::string> sides = side_names(folder.path());
        // Exactly one side file, named by date and time with no extra suffix.
        ASSERT_EQ(sides.size(), 1U);
        EXPECT_TRUE(
            std::regex_match(sides[0], std::regex(R"(settings\.json\.unreadable-\d{8}-\d{6})")))
            << sides[0];
        const fs::path side = folder.path() / sides[0];
        EXPECT_EQ(original(side), bytes);
        EXPECT_EQ(log_texts(), std::vector<std::string>{put_aside_line(side)});

        Settings expected;
        writer.written(expected);
        // The new file parses strictly and holds the defaults plus this writer's change only,
        // nothing of the unreadable file.
        const auto stored = parse_json_strict(read_text(file()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, to_json(expected));
    }
};

TEST_F(UnreadableSettingsTest, AFileThatGaveTheDefaultsIsPutAsideBeforeAnyWrite) {
    struct Case {
        std::string name;
        std::string bytes;
        bool folder_in_its_place = false; // read gives EISDIR; the bytes are in a file inside
    };
    const std::vector<Case> cases = {
        {"cannot be read", "{\"ramMaxMb\": 8192}", true},
        {"not JSON", "ramMaxMb=8192\njvmArgs=-Xss4M"},
        {"repeated key",
         R"({"ramMaxMb": 8192, "jvmArgs": "-Xss4M", "gameDir": "/srv/jeu", "ramMaxMb": 6144})"},
        {"value out of range", R"({"ramMaxMb": 4294967296, "windowWidth": 1920})"},
    };
    // Every fault kind is tried with every writer, each from an empty folder and an empty log.
    for (const Case& c : cases) {
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(c.name);
            empty_folder();
            reset_launcher_log_for_tests();
            if (c.folder_in_its_place) {
                // A folder named settings.json with the bytes inside; the reader lambda looks
                // inside the side entry, so the whole folder must be what was moved.
                write_text(file() / "réglages", c.bytes);
            } else {
                put(c.bytes);
            }
            // Each fault must first load as the defaults, which is what makes the following write
            // put the file aside.
            ASSERT_EQ(load_settings(shell), Settings{});
            expect_put_aside(
                writer,
                [&](const fs::path& side) {
                    return read_text(c.folder_in_its_place ? side / "réglages" : side);
                },
                c.bytes);
            // The new file reads as written: the next write goes over it with no side file.
            reset_launcher_log_for_tests();
            ASSERT_TRUE(write_settings(shell, Settings{}));
            EXPECT_EQ(side_names(folder.path()).size(), 1U);
            EXPECT_TRUE(log_texts().empty());
        }
    }
}

// An entry that is not a regular file in the settings' place (a link included, even to good
// settings) gives the defaults at once, without waiting on it nor reading it, and is put aside,
// as it stands, before the first write.
TEST_F(UnreadableSettingsTest, AnEntryThatIsNotAFileGivesTheDefaultsAtOnceAndIsPutAside) {
    using testing_support::OddEntry;
    // Good settings outside the folder, for the kind that links to them; they must be left
    // untouched after the link is moved.
    const TempFolder elsewhere;
    const fs::path good = elsewhere.path() / "settings.json";
    write_text(good, R"({"ramMaxMb": 8192})");
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        empty_folder();
        reset_launcher_log_for_tests();
        // Only a device node may fail to be made, and that kind is then skipped.
        if (!testing_support::make_odd_entry(file(), kind, good)) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        // Kept so the side entry can be checked to be the same kind, so a link is moved as a link
        // rather than followed.
        const fs::file_type type = fs::symlink_status(file()).type();

        Settings loaded;
        ASSERT_TRUE(
            testing_support::answers_at_once([&] { loaded = load_settings(shell); }, file()));
        EXPECT_EQ(loaded, Settings{});

        // One writer suffices here; front() is mark_import_offered.
        const Writer& writer = writers().front();
        ASSERT_TRUE(writer.write(shell));
        const std::vector<std::string> sides = side_names(folder.path());
        ASSERT_EQ(sides.size(), 1U);
        EXPECT_EQ(fs::symlink_status(folder.path() / sides[0]).type(), type);
        Settings expected;
        writer.written(expected);
        EXPECT_EQ(load_settings(shell), expected);
    }
    // The link's target is unchanged, so the write replaced the link instead of writing through
    // it.
    EXPECT_EQ(read_text(good), R"({"ramMaxMb": 8192})");
}

TEST_F(UnreadableSettingsTest, AFileWithoutReadRightsIsPutAside) {
    if (::geteuid() == 0) {
        // Root reads a mode-000 file anyway, so the load would not fail and the case cannot be
        // made.
        GTEST_SKIP() << "run as root, which reads a file of mode 000";
    }
    const std::string bytes = R"({"ramMaxMb": 8192, "jvmArgs": "-Xss4M"})";
    for (const Writer& writer : writers()) {
        empty_folder();
        reset_launcher_log_for_tests();
        put(bytes);
        // Without read rights the load gives the defaults; the reader lambda grants owner read on
        // the side file before reading it.
        fs::permissions(file(), fs::perms::none);
        ASSERT_EQ(load_settings(shell), Settings{});
        expect_put_aside(
            writer,
            [](const fs::path& side) {
                fs::permissions(side, fs::perms::owner_read);
                return read_text(side);
            },
            bytes);
    }
}

TEST_F(UnreadableSettingsTest, AMissingOrReadableFileIsWrittenOverWithNoSideFile) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        empty_folder();
        // The first write finds no file, the second a readable one; either way the folder ends
        // with settings.json alone and nothing is logged.
        ASSERT_TRUE(writer.write(shell));
        put(R"({"ramMaxMb": 8192})");
        ASSERT_TRUE(writer.write(shell));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
        EXPECT_TRUE(log_texts().empty());
    }
}

TEST_F(UnreadableSettingsTest, AnEarlierSideFileIsNeverReplaced) {
    // Every name of the coming seconds is taken already, so both moves need a name of their own.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (std::time_t moment = now - 1; moment <= now + 30; ++moment) {
        taken.push_back(side_name_at(moment));
        write_text(folder.path() / taken.back(), "plus ancien");
    }
    // Unparsable text loads as the defaults, so each following write puts it aside.
    put("premier");
    ASSERT_TRUE(set_staff_rank(shell, true));
    put("second");
    ASSERT_TRUE(mark_import_offered(shell));

    std::vector<std::string> added;
    for (const std::string& name : side_names(folder.path())) {
        if (std::ranges::find(taken, name) == taken.end()) {
            added.push_back(name);
        } else {
            // A taken name must keep its old content, so no side file is overwritten.
            EXPECT_EQ(read_text(folder.path() / name), "plus ancien") << name;
        }
    }
    ASSERT_EQ(added.size(), 2U);
    std::vector<std::string> moved;
    std::vector<std::string> lines;
    for (const std::string& name : added) {
        EXPECT_TRUE(
            std::regex_match(name, std::regex(R"(settings\.json\.unreadable-\d{8}-\d{6}-\d+)")))
            << name;
        moved.push_back(read_text(folder.path() / name));
        lines.push_back(put_aside_line(folder.path() / name));
    }
    // Both lists are sorted, since the names' order need not follow the order of the writes.
    std::ranges::sort(moved);
    EXPECT_EQ(moved, (std::vector<std::string>{"premier", "second"}));
    std::vector<std::string> logged = log_texts();
    std::ranges::sort(logged);
    EXPECT_EQ(logged, lines);
}

// A path of PATH_MAX - 20 bytes: settings.json fits within the limit, the longer side name does
// not, so the rename is refused as it would be on a file system that refuses it.
TEST_F(UnreadableSettingsTest, WhenTheFileCannotBePutAsideNothingIsWritten) {
    fs::path deep = folder.path();
    // Grows the path 200 bytes at a time, then pads with 'e' to exactly PATH_MAX - 20; the - 1
    // allows for the separator that /= adds, so with PATH_MAX 4096 the path is 4076 bytes.
    while (deep.native().size() < PATH_MAX - 20 - 200) {
        deep /= std::string(200, 'd');
    }
    deep /= std::string(PATH_MAX - 20 - deep.native().size() - 1, 'e');
    ASSERT_EQ(deep.native().size(), static_cast<std::size_t>(PATH_MAX - 20));
    fs::create_directories(deep);
    HeadlessShell deep_shell(deep);
    const fs::path deep_file = deep / "settings.json";
    // A repeated key makes the file load as the defaults, so each write first tries to put it
    // aside.
    const std::string bytes = R"({"ramMaxMb": 8192, "ramMaxMb": 8192})";
    write_text(deep_file, bytes);

    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        reset_launcher_log_for_tests();
        testing::internal::CaptureStderr();
        const Result<json> result = writer.write(deep_shell);
        const std::string console = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (CommandError{CommandErrorKind::operation_failed,
                                                "Impossible d'enregistrer les paramètres."}));
        // The file keeps its bytes and no other entry appears, so a failed rename stops the write.
        EXPECT_EQ(read_text(deep_file), bytes);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(deep)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
        // The cause is the path followed by the system's message; the console gets it whole, after
        // the "[jeu] " tag.
        const std::string cause = deep_file.string() + " : File name too long";
        EXPECT_EQ(console, "[jeu] " + cause + "\n");
        // The log cuts the long line.
        EXPECT_EQ(log_texts(), std::vector<std::string>{sanitize_log_line("Erreur : " + cause)});
    }
}

TEST_F(SettingsTest, GameFolderIsTheChosenOneOrTheDefault) {
    const auto fallback = game_dir(shell, Settings{});
    ASSERT_TRUE(fallback);
    // Without a chosen folder the game folder is "game" under the shell's folder, and neither case
    // creates it.
    EXPECT_EQ(*fallback, folder.path() / "game");
    Settings chosen;
    chosen.game_dir = "/srv/minecraft";
    const auto chosen_dir = game_dir(shell, chosen);
    ASSERT_TRUE(chosen_dir);
    EXPECT_EQ(*chosen_dir, fs::path("/srv/minecraft"));
    EXPECT_FALSE(fs::exists(folder.path() / "game"));
}

TEST_F(SettingsTest, MissingDataFolderIsLoggedAndReported) {
    // A shell with no folder: each of the three calls logs the same line to the console and to the
    // launcher log, and the two fallible calls give different messages.
    HeadlessShell no_folder;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_settings(no_folder), Settings{});
    const auto written = write_settings(no_folder, Settings{});
    const auto game = game_dir(no_folder, Settings{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[jeu] aucun dossier de données\n"
                                                      "[jeu] aucun dossier de données\n"
                                                      "[jeu] aucun dossier de données\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), (CommandError{CommandErrorKind::operation_failed,
                                             "Dossier de configuration introuvable."}));
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error(), (CommandError{CommandErrorKind::operation_failed,
                                          "Dossier de données introuvable."}));
    EXPECT_EQ(log_texts(), std::vector<std::string>(3, "Erreur : aucun dossier de données"));
}

TEST_F(SettingsTest, WriteFailureIsReported) {
    write_text(folder.path() / "fichier", "pas un dossier");
    // A regular file stands where a folder is needed, so nothing can be written under the shell's
    // path.
    HeadlessShell blocked(folder.path() / "fichier" / "sous-dossier");
    testing::internal::CaptureStderr();
    const auto written = write_settings(blocked, Settings{});
    const std::string console = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), (CommandError{CommandErrorKind::operation_failed,
                                             "Impossible d'enregistrer les paramètres."}));
    EXPECT_TRUE(console.starts_with("[jeu] ")) << console;
    ASSERT_EQ(snapshot_logs().size(), 1u);
    EXPECT_TRUE(snapshot_logs()[0].text.starts_with("Erreur : "));
}

TEST_F(SettingsTest, ReaderNeverSeesAHalfWrittenFile) {
    Settings first;
    first.jvm_args = std::string(1500, 'a');
    Settings second;
    second.jvm_args = std::string(1500, 'b');
    second.fullscreen = true;
    ASSERT_TRUE(write_settings(shell, first));

    // A reader thread loads in a loop while 60 writes alternate between two settings, and any load
    // matching neither counts as torn. A load that met no file or a fault would give the defaults
    // and count too, so each write must replace the file whole.
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::jthread reader([&] {
        while (!done) {
            const Settings seen = load_settings(shell);
            if (seen != first && seen != second) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(write_settings(shell, i % 2 == 0 ? second : first));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace qv::inline core
