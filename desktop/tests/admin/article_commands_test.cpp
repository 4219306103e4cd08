#include "admin/staff_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::admin {
namespace {

using testing_support::invalid_session_failure;
using testing_support::operation_failure;
using testing_support::StaffTest;

class ArticleCommands : public StaffTest {
  protected:
    // The draft of the stand-in with that slug, or null.
    json draft(std::string_view slug) const {
        for (const json& article : api_.drafts()) {
            if (article["slug"] == slug) {
                return article;
            }
        }
        return nullptr;
    }
};

TEST_F(ArticleCommands, DraftsComeWithTheirPicturesMadeAbsolute) {
    const std::string token = sign_in_as("Orvane");
    const auto answer = call("get_article_drafts");
    ASSERT_TRUE(answer.resolved) << answer.value;

    json expected = api_.drafts();
    expected[0]["image"] = base() + "/content/images/accueil.webp";
    expected[0]["blocks"][1]["src"] = base() + "/content/images/staff.webp";
    // The second draft's cover is a full address already, and stays as it is.
    EXPECT_EQ(expected[1]["image"], "https://cdn.quorvel.fr/saison-6.webp");
    EXPECT_EQ(dump_compact(answer.value), dump_compact(expected));

    const auto received = api_.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/articles/drafts");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(received[0].body, "");
}

TEST_F(ArticleCommands, DraftsAreTheReplysDraftsMember) {
    struct Case {
        std::string reply;
        std::string drafts;
    };
    const std::vector<Case> cases = {
        {R"({"total":0})", "[]"},
        {R"([{"slug":"a"}])", "[]"},
        {R"("brouillons")", "[]"},
        {R"({"drafts":null})", "null"},
        {R"({"drafts":{"image":"/content/images/x.webp"}})",
         R"({"image":"{base}/content/images/x.webp"})"},
    };
    sign_in_as("Orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        api_.set_reply("/articles/drafts", {.body = c.reply});
        const auto answer = call("get_article_drafts");
        ASSERT_TRUE(answer.resolved) << answer.value;
        std::string drafts = c.drafts;
        if (const auto at = drafts.find("{base}"); at != std::string::npos) {
            drafts.replace(at, 6, base());
        }
        EXPECT_EQ(dump_compact(answer.value), drafts);
    }
}

TEST_F(ArticleCommands, ArticleIsCreatedSavedPublishedAndDeleted) {
    const std::string token = sign_in_as("Orvane");
    const json article = {
        {"title", "Soirée quiz : spécial saison 5"},
        {"summary", "Testez vos souvenirs de l'Éclipse."},
        {"image", "/content/images/projection.webp"},
        {"blocks", {{{"t", "image"}, {"src", "/content/images/saison-5.webp"}, {"alt", ""}}}},
    };

    const auto created = call("create_article", {{"article", article}});
    ASSERT_TRUE(created.resolved) << created.value;
    EXPECT_EQ(created.value["slug"], "brouillon-1");
    EXPECT_EQ(created.value["author"], "Orvane");
    EXPECT_EQ(created.value["image"], base() + "/content/images/projection.webp");
    EXPECT_EQ(created.value["blocks"][0]["src"], base() + "/content/images/saison-5.webp");
    auto received = api_.requests().back();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/articles");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.body, dump_compact(article));

    json changed = article;
    changed["summary"] = "Cinq manches, un seul gagnant.";
    const auto saved = call("save_article", {{"slug", "brouillon-1"}, {"article", changed}});
    ASSERT_TRUE(saved.resolved) << saved.value;
    EXPECT_EQ(saved.value["summary"], "Cinq manches, un seul gagnant.");
    EXPECT_EQ(saved.value["image"], base() + "/content/images/projection.webp");
    received = api_.requests().back();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.target, "/articles/brouillon-1");
    EXPECT_EQ(received.body, dump_compact(changed));

    // Published, the draft takes a slug made from its title.
    const auto published =
        call("set_article_published", {{"slug", "brouillon-1"}, {"published", true}});
    ASSERT_TRUE(published.resolved) << published.value;
    EXPECT_EQ(published.value, "soiree-quiz-special-saison-5");
    received = api_.requests().back();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/articles/brouillon-1/publication");
    EXPECT_EQ(received.body, R"({"published":true})");
    EXPECT_TRUE(draft("brouillon-1").is_null());

    const auto withdrawn = call("set_article_published",
                                {{"slug", "soiree-quiz-special-saison-5"}, {"published", false}});
    ASSERT_TRUE(withdrawn.resolved) << withdrawn.value;
    EXPECT_EQ(withdrawn.value, "soiree-quiz-special-saison-5");
    EXPECT_EQ(api_.requests().back().body, R"({"published":false})");

    const auto deleted = call("delete_article", {{"slug", "soiree-quiz-special-saison-5"}});
    ASSERT_TRUE(deleted.resolved) << deleted.value;
    EXPECT_EQ(deleted.value, nullptr);
    received = api_.requests().back();
    EXPECT_EQ(received.method, "DELETE");
    EXPECT_EQ(received.target, "/articles/soiree-quiz-special-saison-5");
    EXPECT_EQ(received.body, "");
    EXPECT_TRUE(draft("soiree-quiz-special-saison-5").is_null());

    for (const auto& request : api_.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    }
}

// The editor sends and reads the home card under "card"; the lists of drafts and articles give its
// members at the top level of each entry, where the cards read them.
TEST_F(ArticleCommands, CardIsReadUnderCardAndListedAtTheTopLevel) {
    sign_in_as("Orvane");
    const json applications = {{"open", true}, {"deadline", "2026-06-01T20:00"}};
    const json card = {{"button", nullptr}, {"applications", applications}};
    const auto created = call("create_article", {{"article",
                                                  {{"title", "Candidatures de l'été"},
                                                   {"image", nullptr},
                                                   {"blocks", json::array()},
                                                   {"card", card}}}});
    ASSERT_TRUE(created.resolved) << created.value;
    const std::string slug = created.value["slug"];

    const auto listed_draft = [this, &slug]() -> json {
        const auto drafts = call("get_article_drafts");
        EXPECT_TRUE(drafts.resolved) << drafts.value;
        for (const json& draft : drafts.value) {
            if (draft["slug"] == slug) {
                return draft;
            }
        }
        return nullptr;
    };
    json draft = listed_draft();
    ASSERT_TRUE(draft.is_object());
    EXPECT_EQ(draft["applications"], applications);
    EXPECT_EQ(draft["button"], nullptr);
    EXPECT_FALSE(draft.contains("card"));
    EXPECT_EQ(call("get_article", {{"slug", slug}, {"countView", false}}).value["card"], card);

    // A card emptied in the editor leaves nothing in the lists.
    const auto saved = call("save_article", {{"slug", slug},
                                             {"article",
                                              {{"title", "Candidatures de l'été"},
                                               {"image", nullptr},
                                               {"blocks", json::array()},
                                               {"card", nullptr}}}});
    ASSERT_TRUE(saved.resolved) << saved.value;
    draft = listed_draft();
    EXPECT_EQ(draft["applications"], nullptr);

    // A sample article carries its card both ways.
    const auto sample =
        call("get_article", {{"slug", "saison-6-candidatures"}, {"countView", false}});
    ASSERT_TRUE(sample.resolved) << sample.value;
    EXPECT_EQ(sample.value["card"]["applications"], sample.value["applications"]);
    EXPECT_EQ(sample.value["card"]["button"], sample.value["button"]);
    EXPECT_EQ(sample.value["card"]["applications"]["deadline"], "2026-01-15");
}

TEST_F(ArticleCommands, PublicationGivesTheServersSlugOrTheGivenOne) {
    struct Case {
        std::string reply;
        json slug;
    };
    const std::vector<Case> cases = {
        {R"({"slug":"nouveau-nom","published":true})", "nouveau-nom"},
        {R"({"published":true})", "season-5"},
        {R"({"slug":5})", "season-5"},
        {R"({"slug":null})", "season-5"},
        {R"(["nouveau-nom"])", "season-5"},
        {"null", "season-5"},
    };
    sign_in_as("Orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        api_.set_reply("/articles/season-5/publication", {.body = c.reply});
        const auto answer =
            call("set_article_published", {{"slug", "season-5"}, {"published", true}});
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, c.slug);
    }
}

// The slug the server gives back is checked like any other, after the change was made.
TEST_F(ArticleCommands, ServersSlugThatIsNoIdentifierIsRefused) {
    sign_in_as("Orvane");
    api_.set_reply("/articles/season-5/publication", {.body = R"({"slug":"../admin"})"});
    const auto [answer, errors] =
        call_capturing("set_article_published", {{"slug", "season-5"}, {"published", false}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, invalid_session_failure);
    EXPECT_EQ(errors, "[auth] session locale invalide: identifiant d'article refusé: ../admin\n");
    EXPECT_EQ(targets(), std::vector<std::string>{"/articles/season-5/publication"});
}

TEST_F(ArticleCommands, RefusedSlugSendsNothing) {
    const std::vector<std::string> slugs = {"", "été", "a b", "a/b", "..", "a?b", "%2F"};
    struct Command {
        const char* name;
        json args;
    };
    const std::vector<Command> commands = {
        {"save_article", {{"article", {{"title", "T"}}}}},
        {"set_article_published", {{"published", true}}},
        {"delete_article", json::object()},
    };
    sign_in_as("Orvane");
    for (const Command& command : commands) {
        for (const std::string& slug : slugs) {
            SCOPED_TRACE(std::string(command.name) + " " + slug);
            json args = command.args;
            args["slug"] = slug;
            const auto [answer, errors] = call_capturing(command.name, args);
            EXPECT_FALSE(answer.resolved);
            EXPECT_EQ(answer.value, invalid_session_failure);
            EXPECT_EQ(errors, "[auth] session locale invalide: identifiant d'article refusé: " +
                                  slug + "\n");
        }
    }
    EXPECT_TRUE(api_.requests().empty());
    EXPECT_TRUE(testing_support::launcher_texts().empty());
}

// Without a signed-in member, every editorial command fails before anything is sent or opened.
TEST_F(ArticleCommands, NoSessionSendsNothing) {
    struct Command {
        const char* name;
        json args;
    };
    const std::vector<Command> commands = {
        {"get_article_drafts", json::object()},
        {"create_article", {{"article", {{"title", "T"}}}}},
        {"save_article", {{"slug", "season-5"}, {"article", {{"title", "T"}}}}},
        {"set_article_published", {{"slug", "season-5"}, {"published", true}}},
        {"delete_article", {{"slug", "season-5"}}},
        {"pick_article_image", json::object()},
        {"search_players", {{"query", "Lu"}}},
        {"set_season_settings", {{"season", 6}, {"settings", {{"name", "Les Marées"}}}}},
        {"set_season_published", {{"season", 6}, {"published", true}}},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        const auto [answer, errors] = call_capturing(command.name, command.args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, invalid_session_failure);
        EXPECT_EQ(errors, "[auth] session locale invalide: aucune session Minecraft en mémoire\n");
    }
    EXPECT_TRUE(api_.requests().empty());
    EXPECT_TRUE(shell_.dialogs().empty());
}

TEST_F(ArticleCommands, UnreadableArgumentsSendNothing) {
    const std::vector<RefusedCall> cases = {
        {"create_article", json::object(),
         "invalid args `article` for command `create_article`: command create_article missing "
         "required key article"},
        {"save_article",
         {{"article", json::object()}},
         "invalid args `slug` for command `save_article`: command save_article missing required "
         "key slug"},
        {"save_article",
         {{"slug", "season-5"}},
         "invalid args `article` for command `save_article`: command save_article missing "
         "required key article"},
        {"set_article_published",
         {{"slug", "season-5"}, {"published", "oui"}},
         "invalid args `published` for command `set_article_published`: invalid type: string "
         "\"oui\", expected a boolean"},
        {"delete_article",
         {{"slug", 5}},
         "invalid args `slug` for command `delete_article`: invalid type: integer `5`, expected a "
         "string"},
        {"search_players", json::object(),
         "invalid args `query` for command `search_players`: command search_players missing "
         "required key query"},
    };
    sign_in_as("Orvane");
    expect_refused_without_request(cases);
}

// The article is the editor's JSON: null and any other value are sent as they are.
TEST_F(ArticleCommands, ArticleOfAnyJsonValueIsSentAsItIs) {
    sign_in_as("Orvane");
    for (const std::string article : {"null", R"([1,2])", R"("texte")"}) {
        SCOPED_TRACE(article);
        api_.set_reply("/articles", {.status = 400, .body = R"({"error":"Article invalide."})"});
        const auto answer = call("create_article", {{"article", json::parse(article)}});
        EXPECT_EQ(answer.value, operation_failure("Article invalide."));
        EXPECT_EQ(api_.requests().back().body, article);
    }
}

} // namespace
} // namespace qv::admin
