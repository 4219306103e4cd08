/*
 * Tests the portal commands that read articles, listings, the feed, login and welcome pictures,
 * winners and player profiles. They run through CommunityApiTest, which calls a command by name
 * with JSON arguments and records the request targets the test API received. Arguments are checked
 * first: a refused slug or a badly typed value gives an error line and sends no request. Otherwise
 * the command sends its request and resolves with the reply, with picture paths made absolute
 * under the API's address. A player uuid is escaped into a single path segment.
 */
#include "core/http.hpp"
#include "support/community_api_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::portal {
namespace {

using testing_support::CommunityApiTest;
using testing_support::invalid_session_failure;
using testing_support::network_failure;

class Articles : public CommunityApiTest {};

TEST_F(Articles, RefusedSlugSendsNoRequest) {
    // Each refused slug is empty or holds a character other than ASCII letters, digits and
    // hyphens; accepted slugs elsewhere, such as Saison-6-candidatures, keep to those.
    const std::vector<std::string> refused = {
        "", "a/b", "../feed", "a.b", "a_b", "a b", "a?view=0", "saison-é", "café", "a#b", "%2e",
    };
    sign_in("jeton");
    for (const std::string& slug : refused) {
        SCOPED_TRACE(slug);
        // A refused slug is reported as an invalid local session, with the slug at the end of the
        // error line.
        const auto [answer, errors] = call_capturing("get_article", {{"slug", slug}});
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, invalid_session_failure);
        EXPECT_EQ(errors,
                  "[auth] session locale invalide: identifiant d'article refusé: " + slug + "\n");
    }
    // Checked after all the calls: not one request reached the API.
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(Articles, UnreadableArgumentsSendNoRequest) {
    // Each error names the argument, the command and the reason, a missing key or a wrong type;
    // null is refused for uuid, though countView accepts it in the next test.
    const std::vector<RefusedCall> cases = {
        {"get_article", json::object(),
         "invalid args `slug` for command `get_article`: command get_article missing required key "
         "slug"},
        {"get_article",
         {{"slug", 5}},
         "invalid args `slug` for command `get_article`: invalid type: integer `5`, expected a "
         "string"},
        {"get_article",
         {{"slug", "season-5"}, {"countView", "non"}},
         "invalid args `countView` for command `get_article`: invalid type: string \"non\", "
         "expected a boolean"},
        {"get_quorvel_profile",
         {{"uuid", nullptr}},
         "invalid args `uuid` for command `get_quorvel_profile`: invalid type: null, expected a "
         "string"},
    };
    sign_in("jeton");
    expect_refused_without_request(cases);
}

TEST_F(Articles, ViewIsCountedUnlessTheCallerSaysNot) {
    struct Case {
        json args;
        const char* target;
    };
    // countView missing, null or true all count the view; only false adds ?view=0 to the target.
    const std::vector<Case> cases = {
        {{{"slug", "Saison-6-candidatures"}}, "/articles/Saison-6-candidatures"},
        {{{"slug", "season-5"}, {"countView", nullptr}}, "/articles/season-5"},
        {{{"slug", "season-5"}, {"countView", true}}, "/articles/season-5"},
        {{{"slug", "season-5"}, {"countView", false}}, "/articles/season-5?view=0"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        call("get_article", c.args);
        expected.push_back(c.target);
    }
    EXPECT_EQ(targets(), expected);
    // Of the three season-5 requests above, the null and true ones counted and the false one did
    // not, so views rises from its starting 2410 by 2; this read passes false and so does not
    // count itself.
    const auto read = call("get_article", {{"slug", "season-5"}, {"countView", false}});
    ASSERT_TRUE(read.resolved) << read.value;
    // The stand-in counted the three views of season-5 that were asked to count.
    EXPECT_EQ(read.value["views"], 2410 + 2);
}

TEST_F(Articles, ArticleComesBackWholeWithItsPicturesMadeAbsolute) {
    const json article = {
        {"slug", "s"},
        {"image", "/content/images/cover.webp"},
        {"unknownKey", {{"deep", {1, 2}}}},
        {"blocks",
         {{{"t", "image"}, {"src", "/content/images/a.webp"}, {"alt", "A"}},
          {{"t", "image"}, {"src", "/content/images"}},
          {{"t", "image"}, {"src", "/Content/images/b.webp"}},
          {{"t", "button"}, {"url", "/content/images/c.webp"}},
          {{"t", "list"}, {"items", {"/content/images/d.webp"}}},
          {{"t", "custom"}, {"src", {{"image", "/content/images/e.webp"}}}}}},
    };
    api_.set_reply("/articles/s", {.body = dump_compact(article)});
    const auto answer = call("get_article", {{"slug", "s"}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    // Only the cover image and an image block's src get the address, whether src is a path or an
    // object's image key. Unknown keys, other block kinds, a src that is just /content/images, and
    // a path in other case all stay as sent.
    json expected = article;
    expected["image"] = base() + "/content/images/cover.webp";
    expected["blocks"][0]["src"] = base() + "/content/images/a.webp";
    expected["blocks"][5]["src"]["image"] = base() + "/content/images/e.webp";
    EXPECT_EQ(dump_compact(answer.value), dump_compact(expected));
}

TEST_F(Articles, ReplyOfAnyJsonKindIsPassedOn) {
    // Any JSON value, not only an object, is passed on unchanged; the path inside the array is not
    // rewritten.
    for (const std::string reply : {R"(["/content/images/a.webp"])", R"("texte")", "12", "null"}) {
        SCOPED_TRACE(reply);
        api_.set_reply("/articles/s", {.body = reply});
        const auto answer = call("get_article", {{"slug", "s"}});
        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_EQ(dump_compact(answer.value), reply);
    }
}

// An article nested past max_json_nesting is an unreadable reply like any other, however deep it
// goes; one at the bound is read, its pictures made absolute at the deepest level and passed on.
TEST_F(Articles, NestingPastTheBoundIsAnUnreadableReply) {
    // Wraps inside in arrays brackets within a content object, so the depth is arrays + 1 plus the
    // depth of inside.
    const auto nested = [](std::size_t arrays, const std::string& inside) {
        return R"({"content":)" + std::string(arrays, '[') + inside + std::string(arrays, ']') +
               "}";
    };
    // {"content": fills 11 columns, so column 523 is the 512th '[', the first bracket past 512
    // levels, where the parser stops.
    api_.set_reply("/articles/s", {.body = nested(60000, "")});
    const auto [answer, errors] = call_capturing("get_article", {{"slug", "s"}});
    EXPECT_FALSE(answer.resolved);
    // The parse failure comes out as the network failure value, with the parser's text carried
    // into the error line.
    EXPECT_EQ(answer.value, network_failure);
    EXPECT_EQ(errors, "[auth] erreur réseau: réponse API Quorvel inattendue: parse error at line "
                      "1, column 523: nesting deeper than 512 levels\n");

    // The article, the arrays and the picture: 512 levels.
    const std::size_t arrays = max_json_nesting - 2;
    api_.set_reply("/articles/s", {.body = nested(arrays, R"({"src":"/content/images/a.webp"})")});
    const auto deepest = call("get_article", {{"slug", "s"}});
    ASSERT_TRUE(deepest.resolved) << deepest.value;
    // The src at the deepest allowed level is rewritten like any other.
    EXPECT_EQ(dump_compact(deepest.value),
              nested(arrays, R"({"src":")" + base() + R"(/content/images/a.webp"})"));
}

// Picture addresses of listings, feed items and login pictures: only a path on the community API
// gets its address; anything else is passed on as it came.
TEST_F(Articles, OnlyPicturePathsGetTheApiAddress) {
    struct Case {
        std::string received;
        std::string written; // {base} stands for the API's address
    };
    // For these four commands, any value starting with / gets the address in front, even // which
    // on its own would name another host. A full address, a relative path and an empty text pass
    // unchanged.
    const std::vector<Case> cases = {
        {"/content/images/a.webp", "{base}/content/images/a.webp"},
        {"/uploads/b.png", "{base}/uploads/b.png"},
        {"//autre-hote.example/c.png", "{base}//autre-hote.example/c.png"},
        {"https://cdn.quorvel.fr/d.webp", "https://cdn.quorvel.fr/d.webp"},
        {"images/e.webp", "images/e.webp"},
        {"", ""},
    };
    sign_in("jeton");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        api_.set_reply(
            "/articles",
            {.body = dump_compact(
                 json{{"articles", {{{"slug", "s"}, {"title", "t"}, {"image", c.received}}}}})});
        api_.set_reply(
            "/feed",
            {.body = dump_compact(json{
                 {"items",
                  {{{"id", "i"}, {"type", "news"}, {"title", "t"}, {"image", c.received}}}}})});
        api_.set_reply("/login-images",
                       {.body = dump_compact(
                            json{{"images", {{{"id", "l"}, {"url", c.received}, {"bytes", 1}}}}})});
        api_.set_reply("/welcome-image",
                       {.body = dump_compact(
                            json{{"image", {{"id", "w"}, {"url", c.received}, {"bytes", 1}}}})});
        // 6 is the length of "{base}".
        std::string written = c.written;
        if (written.starts_with("{base}")) {
            written.replace(0, 6, base());
        }
        // Listings, feed and login pictures come back as arrays, the welcome picture as one
        // object.
        EXPECT_EQ(call("get_articles").value[0]["image"], written);
        EXPECT_EQ(call("get_feed").value[0]["image"], written);
        EXPECT_EQ(call("get_login_images").value[0]["url"], written);
        EXPECT_EQ(call("get_welcome_image").value["url"], written);
    }
}

TEST_F(Articles, PlayerUuidIsOnePathSegment) {
    struct Case {
        std::string uuid;
        std::string target;
    };
    // The uuid is percent-encoded as one segment: space, ?, #, % and non-ASCII bytes are escaped,
    // and .. becomes %2E%2E so it is not read as a parent folder. ~, : and @ stay, as they are
    // allowed within a segment.
    const std::vector<Case> cases = {
        {"5b2e8c71-d4a6-4b39-8f10-2c7e9d3a6f58", "/players/5b2e8c71-d4a6-4b39-8f10-2c7e9d3a6f58"},
        {"5B2E8C71D4A64B398F102C7E9D3A6F58", "/players/5B2E8C71D4A64B398F102C7E9D3A6F58"},
        {"a b?c#d%", "/players/a%20b%3Fc%23d%25"},
        {"joueur-é", "/players/joueur-%C3%A9"},
        {"..", "/players/%2E%2E"},
        {"~user:1@x", "/players/~user:1@x"},
    };
    sign_in("jeton");
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uuid);
        const auto answer = call("get_quorvel_profile", {{"uuid", c.uuid}});
        EXPECT_TRUE(answer.resolved) << answer.value;
        expected.push_back(c.target);
    }
    EXPECT_EQ(targets(), expected);
}

// The stand-in's sample content is what the demo shows: every piece of it reads as the launcher
// expects.
TEST_F(Articles, SampleContentReads) {
    sign_in("jeton");
    const auto listings = call("get_articles");
    ASSERT_TRUE(listings.resolved) << listings.value;
    // Each of the 12 sample listings must open as an article with the same title; countView false
    // leaves the sample view counts untouched.
    ASSERT_EQ(listings.value.size(), 12U);
    for (const json& listing : listings.value) {
        SCOPED_TRACE(listing["slug"].get<std::string>());
        const auto article = call("get_article", {{"slug", listing["slug"]}, {"countView", false}});
        ASSERT_TRUE(article.resolved) << article.value;
        EXPECT_EQ(article.value["title"], listing["title"]);
        EXPECT_TRUE(listing["image"].get<std::string>().starts_with(base() + "/content/images/"));
    }
    for (const char* command :
         {"get_feed", "get_login_images", "get_welcome_image", "get_latest_winners"}) {
        SCOPED_TRACE(command);
        const auto answer = call(command);
        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_FALSE(answer.value.empty());
    }
    EXPECT_EQ(call("get_latest_winners").value.size(), 5U);
    // Every player in the API's sample list must resolve to a profile with the same uuid.
    for (const json& player : api_.players()["players"]) {
        SCOPED_TRACE(player["uuid"].get<std::string>());
        const auto answer = call("get_quorvel_profile", {{"uuid", player["uuid"]}});
        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_EQ(answer.value["uuid"], player["uuid"]);
    }
}

TEST_F(Articles, SamplePicturesAreServed) {
    // No sign_in here: picture listings and the pictures themselves are read without a session.
    const auto pictures = call("get_login_images");
    ASSERT_TRUE(pictures.resolved) << pictures.value;
    for (const json& picture : pictures.value) {
        SCOPED_TRACE(picture["url"].get<std::string>());
        // Each address the command returned is fetched with content_http_client. Status, content
        // type and size must match the listing's bytes field, and the body must start with the
        // expected leading bytes.
        auto response = content_http_client().send(HttpRequest::get(picture["url"]));
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->headers.get("Content-Type"), "image/jpeg");
        EXPECT_EQ(response->body.size(), picture["bytes"].get<std::uint64_t>());
        EXPECT_TRUE(response->body.starts_with("\xff\xd8\xff"));
    }
}

} // namespace
} // namespace qv::portal
