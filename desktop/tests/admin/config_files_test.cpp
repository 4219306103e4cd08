#include "admin/config_files.hpp"
#include "admin/staff_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::admin {
namespace {

namespace fs = std::filesystem;

using testing_support::invalid_session_failure;
using testing_support::operation_failure;
using testing_support::StaffTest;
using testing_support::TempFolder;

void write(const fs::path& file, const std::string& content = "x=1\n") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

TEST(ConfigScan, KeepsTheFilesAModpackMayCarryAndCountsTheOthers) {
    TempFolder config;
    const fs::path& root = config.path();
    write(root / "sodium-options.json");
    write(root / "iris" / "shaders.properties");
    write(root / "Journeymap" / "Caches" / "carte.json");  // "cache", any case
    write(root / "chat" / "History.txt");                  // "history"
    write(root / "fingerprint.json");                      // "fingerprint"
    write(root / "grand.json", std::string(262'145, 'x')); // over 256 KiB
    write(root / "juste.json", std::string(262'144, 'x')); // exactly 256 KiB
    write(root / "nom espacé.json");                       // not a safe name
    write(root / "sans-extension");
    fs::create_symlink(root / "sodium-options.json", root / "lien.json");
    fs::create_directory_symlink(root / "iris", root / "lien-dossier");
    fs::path deep = root;
    for (int level = 1; level <= 9; ++level) {
        deep /= "n" + std::to_string(level);
        write(deep / ("niveau-" + std::to_string(level) + ".toml"));
    }

    const ConfigScan scan = collect_config_files(root);
    std::vector<std::string> expected = {
        "iris/shaders.properties",
        "juste.json",
        "sodium-options.json",
    };
    std::string nested;
    for (int level = 1; level <= 8; ++level) {
        nested += "n" + std::to_string(level) + "/";
        expected.push_back(nested + "niveau-" + std::to_string(level) + ".toml");
    }
    std::ranges::sort(expected);
    EXPECT_EQ(scan.paths, expected);
    // The links and the ninth level are neither taken nor counted.
    EXPECT_EQ(scan.skipped, 6U);
}

TEST(ConfigScan, KeepsTheFirst500FilesMetAndReturnsThemSorted) {
    TempFolder config;
    for (int i = 0; i < 600; ++i) {
        write(config.path() / ("mod-" + std::to_string(i) + ".json"));
    }
    const ConfigScan scan = collect_config_files(config.path());
    EXPECT_EQ(scan.paths.size(), 500U);
    EXPECT_EQ(scan.skipped, 100U);
    EXPECT_TRUE(std::ranges::is_sorted(scan.paths));
}

TEST(ConfigLineFilter, DropsOnlyTheAudioDeviceLines) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"  \tMicroPhone  =  Micro USB (2)\nvolume=0.5\n", "volume=0.5\n"},
        {"speaker\nautre: 1", "autre: 1"},
        {"SPEA\xE2\x84\xAA"
         "ER: Casque\n",
         ""}, // the Kelvin sign lower-cases to "k"
        {"microphone_volume=0.8\n", "microphone_volume=0.8\n"},
        {"# speaker=Casque\n", "# speaker=Casque\n"},
        {"\xC2\xA0speaker\xE2\x80\x83: Casque\r\n", ""}, // Unicode white space around the key
        {"micro phone=1\nspeakers=2\n", "micro phone=1\nspeakers=2\n"},
        {"a=1\r\n\n  b : 2\nc", "a=1\r\n\n  b : 2\nc"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(without_audio_device_lines(c.text), c.kept);
    }
}

class ConfigCommands : public StaffTest {
  protected:
    fs::path config_folder() const { return data_.path() / "game" / "instance" / "config"; }

    json batch_body() const {
        for (const auto& request : api_.requests()) {
            if (request.target == "/admin/modpack/configs/batch") {
                return parse_json_strict(request.body).value_or(json("not JSON"));
            }
        }
        return nullptr;
    }
};

TEST_F(ConfigCommands, TheImportReplacesTheDraftsFilesWithTheHostsOwn) {
    const std::string token = sign_in_as("Kessian");
    write(config_folder() / "voicechat" / "voicechat-client.properties",
          "microphone=Micro USB\nspeaker=Casque\nvolume=1.0\n");
    write(config_folder() / "sodium-options.json", "{\n  \"fps\": 120\n}\n");
    write(config_folder() / "cache.json");

    const auto answer = call("admin_import_own_config");
    ASSERT_TRUE(answer.resolved) << answer.value;
    const json files = {
        {{"path", "sodium-options.json"}, {"content", "{\n  \"fps\": 120\n}\n"}},
        {{"path", "voicechat/voicechat-client.properties"}, {"content", "volume=1.0\n"}},
    };
    EXPECT_EQ(batch_body(), (json{{"files", files}, {"replace", true}}));
    EXPECT_EQ(api_.requests().back().header("Authorization"), "Bearer " + token);
    EXPECT_EQ(api_.modpack_view()["configs"], files);
    const json expected = {
        {"view", api_.modpack_view()}, {"errors", json::array()}, {"imported", 2}, {"ignored", 1}};
    EXPECT_EQ(answer.value, expected);
    EXPECT_EQ(dump_compact(answer.value).find(R"({"view")"), 0U); // the members in their order

    // Only the text errors of the reply count.
    api_.set_reply(
        "/admin/modpack/configs/batch",
        {.body = R"({"view":{"configs":[]},"errors":["a : refusé",3,null,"b : refusé"]})"});
    const auto reported = call("admin_import_own_config");
    EXPECT_EQ(reported.value["errors"], (json{"a : refusé", "b : refusé"}));
    EXPECT_EQ(reported.value["view"], (json{{"configs", json::array()}}));
}

// A replacing batch without every file would remove the others from the draft.
TEST_F(ConfigCommands, AFileThatCannotBeReadStopsTheImportBeforeAnythingIsSent) {
    sign_in_as("Kessian");
    write(config_folder() / "a.json");
    write(config_folder() / "b.json", "\xff\xfe binaire");
    write(config_folder() / "c.json");
    const json draft = api_.modpack_view();

    const auto [answer, errors] = call_capturing("admin_import_own_config");
    EXPECT_EQ(answer.value, operation_failure("b.json : ce n'est pas un fichier texte."));
    expect_logged(errors, "reprise de la configuration : b.json : ce n'est pas un fichier texte.");
    EXPECT_TRUE(api_.requests().empty());
    EXPECT_EQ(api_.modpack_view(), draft);
}

TEST_F(ConfigCommands, TheImportNeedsASessionAndAConfigFolderWithFilesInIt) {
    EXPECT_EQ(call("admin_import_own_config").value, invalid_session_failure);
    sign_in_as("Kessian");
    struct Case {
        std::function<void()> prepare;
        std::string message;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {[] {}, "Le dossier config de votre jeu n'existe pas encore : lancez Minecraft une fois.",
         "config absent"},
        {[this] { write(config_folder() / "cache" / "x.json"); },
         "Aucun fichier de configuration à reprendre dans le dossier config de votre jeu.",
         "scan vide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        reset_launcher_log_for_tests();
        c.prepare();
        const auto [answer, errors] = call_capturing("admin_import_own_config");
        EXPECT_EQ(answer.value, operation_failure(c.message));
        expect_logged(errors, c.cause);
    }
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(ConfigCommands, OneFileIsSavedOrRemoved) {
    sign_in_as("Kessian");
    const auto saved =
        call("admin_save_config", {{"path", "iris.properties"}, {"content", "shaderPack=\n"}});
    ASSERT_TRUE(saved.resolved) << saved.value;
    EXPECT_EQ(batch_body(),
              (json{{"files", {{{"path", "iris.properties"}, {"content", "shaderPack=\n"}}}},
                    {"replace", false}}));
    EXPECT_EQ(saved.value, api_.modpack_view());
    EXPECT_EQ(saved.value["configs"].size(), 2U);

    const auto removed = call("admin_remove_config", {{"path", "iris.properties"}});
    ASSERT_TRUE(removed.resolved) << removed.value;
    EXPECT_EQ(api_.requests().back().method, "DELETE");
    EXPECT_EQ(api_.requests().back().target, "/admin/modpack/configs?path=iris.properties");
    EXPECT_EQ(removed.value, api_.modpack_view());
    EXPECT_EQ(removed.value["configs"].size(), 1U);

    // The path travels as one form-encoded value.
    const auto [unknown, unknown_errors] =
        call_capturing("admin_remove_config", {{"path", "a b&c=d/é.json"}});
    EXPECT_EQ(unknown.value, operation_failure("Fichier de configuration introuvable."));
    EXPECT_EQ(api_.requests().back().target,
              "/admin/modpack/configs?path=a+b%26c%3Dd%2F%C3%A9.json");
}

TEST_F(ConfigCommands, TheServersFirstErrorTextForASavedFileFailsTheCommand) {
    sign_in_as("Kessian");
    const auto [refused, errors] =
        call_capturing("admin_save_config", {{"path", "../evasion.json"}, {"content", "{}"}});
    EXPECT_EQ(refused.value, operation_failure("../evasion.json : chemin refusé."));
    expect_logged(errors, "enregistrement de ../evasion.json");

    struct Case {
        std::string reply;
        json answer;
    };
    const std::vector<Case> cases = {
        {R"({"view":{"v":1},"errors":[3,"texte"]})", {{"v", 1}}},
        {R"({"view":{"v":2}})", {{"v", 2}}},
        {R"({"errors":[]})", nullptr},
        {R"(["pas un objet"])", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        api_.set_reply("/admin/modpack/configs/batch", {.body = c.reply});
        const auto answer = call("admin_save_config", {{"path", "a.json"}, {"content", "{}"}});
        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_EQ(answer.value, c.answer);
    }
}

} // namespace
} // namespace qv::admin
