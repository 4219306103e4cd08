#include "admin/mod_upload.hpp"
#include "admin/staff_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qv::admin {
namespace {

namespace fs = std::filesystem;

using testing_support::invalid_session_failure;
using testing_support::operation_failure;
using testing_support::StaffTest;
using testing_support::TempFolder;

const std::string zip_bytes = std::string("PK\x03\x04", 4) + "contenu d'un mod";

class ModUpload : public StaffTest {
  protected:
    std::string file(const std::string& name, const std::string& bytes = zip_bytes) {
        std::ofstream(files_.path() / name, std::ios::binary) << bytes;
        return (files_.path() / name).string();
    }

    // The requests after `before`, as "METHOD target".
    std::vector<std::string> sent_since(std::size_t before) const {
        std::vector<std::string> sent;
        const auto received = api_.requests();
        for (std::size_t i = before; i < received.size(); ++i) {
            sent.push_back(received[i].method + " " + received[i].target);
        }
        return sent;
    }

    TempFolder files_;
};

// Every file is tried in turn; each one that cannot go gives one line, and the draft is read
// again at the end.
TEST_F(ModUpload, EachFileIsCheckedAndSentInTurnThenTheDraftIsReadAgain) {
    const std::string token = sign_in_as("Kessian");
    fs::create_directory(files_.path() / "dossier.jar");
    const fs::path giant = files_.path() / "geant.jar";
    std::ofstream(giant, std::ios::binary) << "PK";
    // Sparse: one byte over the limit, without writing half a gigabyte.
    fs::resize_file(giant, largest_mod_jar + 1);
    ASSERT_EQ(::mkfifo((files_.path() / "tube.jar").c_str(), 0600), 0);

    const std::vector<std::string> paths = {
        file("Mod.JAR"),
        file("notes.txt"),
        file("jar"),
        file(".jar"),
        (files_.path() / "dossier.jar").string(),
        giant.string(),
        (files_.path() / "absent.jar").string(),
        (files_.path() / "tube.jar").string(),
        file("texte.jar", "pas une archive"),
        file("lourd.jar",
             zip_bytes + std::string(standins::CommunityApiStandin::max_jar_upload, 'x')),
        file("sodium-fabric-0.6.13+mc1.21.4.jar"),
    };
    ::testing::internal::CaptureStderr();
    const auto answer = call("admin_add_mods", {{"paths", paths}, {"audience", "staff"}});
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer.resolved) << answer.value;

    const json expected_errors = {
        "notes.txt : ce n'est pas un fichier .jar.",
        "jar : ce n'est pas un fichier .jar.",
        "dossier.jar : Is a directory",
        "geant.jar : fichier trop volumineux (512 Mo maximum).",
        "absent.jar : No such file or directory",
        "tube.jar : Invalid argument",
        "texte.jar : Ce n'est pas une archive jar.",
        "lourd.jar : Fichier trop volumineux.",
        "sodium-fabric-0.6.13+mc1.21.4.jar : Ce mod est déjà dans le brouillon.",
    };
    EXPECT_EQ(answer.value, (json{{"view", api_.modpack_view()}, {"errors", expected_errors}}));
    std::vector<std::string> sent;
    for (const char* name :
         {"Mod.JAR", ".jar", "texte.jar", "lourd.jar", "sodium-fabric-0.6.13%2Bmc1.21.4.jar"}) {
        sent.push_back(std::string("POST /admin/modpack/mods?filename=") + name +
                       "&audience=staff");
    }
    sent.emplace_back("GET /admin/modpack");
    EXPECT_EQ(sent_since(0), sent);
    const auto first = api_.requests().front();
    EXPECT_EQ(first.body, zip_bytes);
    EXPECT_EQ(first.header("Content-Type"), "application/java-archive");
    EXPECT_EQ(first.header("Authorization"), "Bearer " + token);
    // The name is sent as it is; the server made the mod "mod" under the staff audience.
    const json added = answer.value["view"]["draft"]["mods"][3];
    EXPECT_EQ(added["file"], "Mod.JAR");
    EXPECT_EQ(added["audience"], "staff");
}

// A name that the players' launchers would refuse in the modpack never reaches the draft, by
// either way of adding files; the names the rule allows go as they are.
TEST_F(ModUpload, NamesThePlayersLaunchersRefuseAreNotSent) {
    const std::string refused_name =
        " : nom de fichier refusé par le launcher des joueurs (lettres sans accent, chiffres et "
        "« . _ + ( ) - » uniquement, sans espace, 120 caractères au plus, finissant par .jar) : "
        "renommez le fichier.";
    const std::string long_name = std::string(117, 'a') + ".jar";
    fs::create_directory(files_.path() / "sous-dossier");
    const std::vector<std::string> paths = {
        file("bêta-2.0.jar"),
        file("mon mod.jar"),
        file("Mod\xE9.jar"), // a Latin-1 byte: shown as U+FFFD
        (files_.path() / "sous-dossier" / "..").string(),
        file(long_name),
        file("..jar"),
        file("Sodium(Fabric)-0.6.JAR"),
    };
    const json expected_errors = {
        "bêta-2.0.jar" + refused_name,
        "mon mod.jar" + refused_name,
        "Mod\xEF\xBF\xBD.jar" + refused_name,
        ".. : ce n'est pas un fichier .jar.",
        long_name + refused_name,
    };
    sign_in_as("Kessian");
    const auto dropped = call("admin_add_mods", {{"paths", paths}});
    ASSERT_TRUE(dropped.resolved) << dropped.value;
    EXPECT_EQ(dropped.value["errors"], expected_errors);
    EXPECT_EQ(sent_since(0), (std::vector<std::string>{
                                 "POST /admin/modpack/mods?filename=..jar",
                                 "POST /admin/modpack/mods?filename=Sodium%28Fabric%29-0.6.JAR",
                                 "GET /admin/modpack"}));

    shell_.script_dialog(
        std::optional<std::vector<fs::path>>(std::vector<fs::path>{paths[0], paths[1], paths[4]}));
    const std::size_t before = api_.requests().size();
    const auto picked = call("admin_pick_mods", {{"audience", "all"}});
    ASSERT_TRUE(picked.resolved) << picked.value;
    EXPECT_EQ(picked.value["errors"],
              (json{expected_errors[0], expected_errors[1], expected_errors[4]}));
    EXPECT_EQ(sent_since(before), std::vector<std::string>{"GET /admin/modpack"});
}

TEST_F(ModUpload, WithoutAudienceOrFilesTheRequestsSayNothingMore) {
    sign_in_as("Kessian");
    const auto none = call("admin_add_mods", {{"paths", json::array()}});
    EXPECT_EQ(none.value, (json{{"view", api_.modpack_view()}, {"errors", json::array()}}));
    EXPECT_EQ(sent_since(0), std::vector<std::string>{"GET /admin/modpack"});

    const auto one = call("admin_add_mods", {{"paths", {file("iris.jar")}}, {"audience", nullptr}});
    ASSERT_TRUE(one.resolved) << one.value;
    EXPECT_EQ(one.value["errors"], json::array());
    EXPECT_EQ(sent_since(1), (std::vector<std::string>{"POST /admin/modpack/mods?filename=iris.jar",
                                                       "GET /admin/modpack"}));
}

TEST_F(ModUpload, AFailedFinalReadFailsTheCommandAndANoSessionTouchesNothing) {
    EXPECT_EQ(call("admin_add_mods", {{"paths", {file("iris.jar")}}}).value,
              invalid_session_failure);
    EXPECT_EQ(call("admin_pick_mods").value, invalid_session_failure);
    EXPECT_TRUE(shell_.dialogs().empty());
    EXPECT_TRUE(api_.requests().empty());

    sign_in_as("Kessian");
    api_.set_reply("/admin/modpack", {.status = 503, .body = R"({"error":"Maintenance."})"});
    const auto [answer, errors] = call_capturing("admin_add_mods", {{"paths", {file("iris.jar")}}});
    EXPECT_EQ(answer.value, operation_failure("Maintenance."));
    EXPECT_EQ(sent_since(0), (std::vector<std::string>{"POST /admin/modpack/mods?filename=iris.jar",
                                                       "GET /admin/modpack"}));
}

TEST_F(ModUpload, TheDialogChoosesTheFilesOrCancelsEverything) {
    sign_in_as("Kessian");
    shell_.script_dialog(std::optional<std::vector<fs::path>>());
    EXPECT_EQ(call("admin_pick_mods", {{"audience", "host"}}).value, nullptr);
    EXPECT_TRUE(api_.requests().empty());

    shell_.script_dialog(std::optional<std::vector<fs::path>>(
        std::vector<fs::path>{file("iris.jar"), file("lisez-moi.md")}));
    const auto picked = call("admin_pick_mods", {{"audience", "host"}});
    ASSERT_TRUE(picked.resolved) << picked.value;
    EXPECT_EQ(picked.value["errors"], json{"lisez-moi.md : ce n'est pas un fichier .jar."});
    EXPECT_EQ(sent_since(0),
              (std::vector<std::string>{"POST /admin/modpack/mods?filename=iris.jar&audience=host",
                                        "GET /admin/modpack"}));
    ASSERT_EQ(shell_.dialogs().size(), 2U);
    EXPECT_TRUE(shell_.dialogs()[1].multiple);
    EXPECT_EQ(shell_.dialogs()[1].filters.at(0).name, "Mods Fabric (.jar)");

    shell_.script_dialog(tl::unexpected(ShellError{"portail absent"}));
    const auto [failed, errors] = call_capturing("admin_pick_mods");
    EXPECT_EQ(failed.value, operation_failure("Impossible d'ouvrir le sélecteur de fichiers."));
    expect_logged(errors, "portail absent");
}

} // namespace
} // namespace qv::admin
