#include "admin/article_image.hpp"
#include "admin/staff_fixture.hpp"
#include "core/files.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::admin {
namespace {

using testing_support::operation_failure;
using testing_support::StaffTest;

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

class ArticleImage : public StaffTest {
  protected:
    // A PNG-looking file of exactly `size` bytes in the test's folder.
    std::filesystem::path picture(const std::string& name, std::size_t size) {
        std::string bytes(png_signature);
        bytes.resize(size, '\x2a');
        auto file = data_.path() / name;
        EXPECT_FALSE(write_file_atomic(file, bytes));
        return file;
    }

    void choose(std::vector<std::filesystem::path> files) {
        shell_.script_dialog(std::optional<std::vector<std::filesystem::path>>(std::move(files)));
    }
};

TEST_F(ArticleImage, PictureOfTheLargestSizeIsUploaded) {
    const std::string token = sign_in_as("Orvane");
    const auto file = picture("couverture.png", largest_article_image);
    choose({file});
    const auto [answer, errors] = call_capturing("pick_article_image");
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value, base() + "/content/images/article-1.png");
    EXPECT_EQ(errors, "");

    const auto received = api_.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/articles/images");
    EXPECT_EQ(received[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(api_.picture("article-1.png"), testing_support::read_text(file));

    const auto dialogs = shell_.dialogs();
    ASSERT_EQ(dialogs.size(), 1U);
    EXPECT_FALSE(dialogs[0].multiple);
    ASSERT_EQ(dialogs[0].filters.size(), 1U);
    EXPECT_EQ(dialogs[0].filters[0].name, "Images");
    EXPECT_EQ(dialogs[0].filters[0].extensions,
              (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp"}));
}

TEST_F(ArticleImage, PictureOneByteTooLargeIsRefusedBeforeUpload) {
    sign_in_as("Orvane");
    choose({picture("trop-lourde.png", largest_article_image + 1)});
    const auto [answer, errors] = call_capturing("pick_article_image");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, operation_failure("Image trop lourde (8 Mo au maximum)."));
    expect_logged(errors, "8388609 octets");
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(ArticleImage, CancelledDialogGivesNull) {
    sign_in_as("Orvane");
    const auto [answer, errors] = call_capturing("pick_article_image");
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    expect_nothing_logged(errors);
    EXPECT_EQ(shell_.dialogs().size(), 1U);
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(ArticleImage, FailuresBeforeTheUploadSendNothing) {
    struct Case {
        const char* name;
        ShellResult<std::optional<std::vector<std::filesystem::path>>> dialog;
        json answer;
        std::string cause_start;
    };
    const auto missing = data_.path() / "absente.png";
    const std::vector<Case> cases = {
        {"dialog failed", tl::unexpected(ShellError{"portail de fichiers indisponible"}),
         operation_failure("Impossible d'ouvrir le sélecteur de fichiers."),
         "portail de fichiers indisponible"},
        {"no local file",
         std::optional<std::vector<std::filesystem::path>>(std::vector<std::filesystem::path>{}),
         operation_failure("Fichier illisible."), "le fichier choisi n'est pas un fichier local"},
        {"missing file", std::optional<std::vector<std::filesystem::path>>({missing}),
         operation_failure("Fichier illisible."), ""},
        {"folder", std::optional<std::vector<std::filesystem::path>>({data_.path()}),
         operation_failure("Fichier illisible."), ""},
    };
    sign_in_as("Orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_launcher_log_for_tests();
        shell_.script_dialog(c.dialog);
        const auto [answer, errors] = call_capturing("pick_article_image");
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, c.answer);
        EXPECT_TRUE(errors.starts_with("[jeu] " + c.cause_start)) << errors;
        EXPECT_EQ(testing_support::launcher_texts().size(), 1U);
    }
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(ArticleImage, ReplyWithoutATextPathIsUnexpected) {
    sign_in_as("Orvane");
    for (const std::string reply :
         {R"({"url":"/content/images/a.png"})", R"({"path":7})", "null"}) {
        SCOPED_TRACE(reply);
        reset_launcher_log_for_tests();
        choose({picture("a.png", 64)});
        api_.set_reply("/articles/images", {.status = 201, .body = reply});
        const auto [answer, errors] = call_capturing("pick_article_image");
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, operation_failure("Réponse du serveur inattendue."));
        expect_logged(errors, "/articles/images : chemin absent");
    }
}

// The server's own refusal of the picture reaches the page as it wrote it.
TEST_F(ArticleImage, ServersRefusalIsShown) {
    sign_in_as("Orvane");
    const auto file = data_.path() / "notes.png";
    ASSERT_FALSE(write_file_atomic(file, "ceci n'est pas une image"));
    choose({file});
    const auto answer = call("pick_article_image");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, operation_failure("Format d'image non reconnu."));
}

} // namespace
} // namespace qv::admin
