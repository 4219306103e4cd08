#include "support/community_api_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::portal {
namespace {

using testing_support::CommunityApiTest;
using testing_support::network_failure;

// Each record as the page receives it: every key present in its order, null for an optional
// value that is not there, defaults for defaulted keys, unknown keys dropped. {base} stands for
// the community API's address.
class WrittenRecords : public CommunityApiTest {};

// Each case compares the compact dump with the expected text as strings, so a key written in a
// different order fails the same way a wrong value does.
TEST_F(WrittenRecords, KeepTheirKeysInOrder) {
    struct Case {
        const char* name;
        const char* command;
        const char* path;
        std::string reply;
        std::string written;
    };
    // In "full listing" the reply lists its keys roughly in reverse, yet the written form follows
    // the record's own order, and unknown keys such as "x", "extra" and "author" vanish. A
    // relative image becomes {base}/content/images/c.webp, while an absolute button url is kept as
    // given. The edge values 18446744073709551615 (the largest u64) and -2147483648 (the smallest
    // i32) pass through unchanged. All seven winners come back in reply order. "bare record" shows
    // the defaults: rank null, panelAccess false, inActiveSeason true, counts 0 and jury false.
    const std::vector<Case> cases = {
        {"bare listing", "get_articles", "/articles", R"({"articles":[{"title":"T","slug":"s"}]})",
         R"([{"slug":"s","title":"T","date":null,"summary":null,"image":null,"season":null,)"
         R"("seasonInfo":null,"button":null,"applications":null,"views":null}])"},
        {"full listing", "get_articles", "/articles",
         R"({"extra":1,"articles":[{"views":0,"applications":{"deadline":null,"open":true,"x":1},)"
         R"("button":{"url":"https://quorvel.fr","label":"Go","x":2},"seasonInfo":{"winner":)"
         R"({"uuid":"u1","x":3},"color":"#a06bff","x":4},"season":-3,"image":"/content/images/c.webp",)"
         R"("summary":"Résumé","date":"2025-06-01","title":"Saison","slug":"season-5","author":"K"}]})",
         R"([{"slug":"season-5","title":"Saison","date":"2025-06-01","summary":"Résumé",)"
         R"("image":"{base}/content/images/c.webp","season":-3,"seasonInfo":{"name":null,)"
         R"("color":"#a06bff","winner":{"uuid":"u1","username":null}},"button":{"label":"Go",)"
         R"("url":"https://quorvel.fr"},"applications":{"open":true,"deadline":null},"views":0}])"},
        {"null optional values", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"T","date":null,"season":null,"seasonInfo":)"
         R"({"name":null,"winner":null},"views":null}]})",
         R"([{"slug":"s","title":"T","date":null,"summary":null,"image":null,"season":null,)"
         R"("seasonInfo":{"name":null,"color":null,"winner":null},"button":null,)"
         R"("applications":null,"views":null}])"},
        {"empty article list", "get_articles", "/articles", R"({"articles":[]})", "[]"},
        {"bare feed item", "get_feed", "/feed",
         R"({"items":[{"title":"T","type":"news","id":"1"}]})",
         R"([{"id":"1","type":"news","title":"T","text":null,"image":null,"button":null,)"
         R"("applications":null,"article":null}])"},
        {"full feed item", "get_feed", "/feed",
         R"({"items":[{"article":"a","applications":{"open":false,"deadline":"2025-02-28"},)"
         R"("button":{"label":"L","url":"https://x.example"},"image":"/content/images/f.webp",)"
         R"("text":"Texte","title":"T","type":"event","id":"9","rank":4}]})",
         R"([{"id":"9","type":"event","title":"T","text":"Texte",)"
         R"("image":"{base}/content/images/f.webp","button":{"label":"L",)"
         R"("url":"https://x.example"},"applications":{"open":false,"deadline":"2025-02-28"},)"
         R"("article":"a"}])"},
        {"empty feed", "get_feed", "/feed", R"({"items":[]})", "[]"},
        {"login pictures", "get_login_images", "/login-images",
         R"({"images":[{"bytes":0,"url":"/p/a.webp","id":"a","by":"x"},)"
         R"({"id":"b","url":"/p/b.png","bytes":18446744073709551615}]})",
         R"([{"id":"a","url":"{base}/p/a.webp","bytes":0},)"
         R"({"id":"b","url":"{base}/p/b.png","bytes":18446744073709551615}])"},
        {"no login picture", "get_login_images", "/login-images", R"({"images":[]})", "[]"},
        {"welcome picture", "get_welcome_image", "/welcome-image",
         R"({"image":{"url":"/w.webp","id":"w","bytes":12,"extra":true}})",
         R"({"id":"w","url":"{base}/w.webp","bytes":12})"},
        {"welcome picture null", "get_welcome_image", "/welcome-image", R"({"image":null})",
         "null"},
        {"welcome picture absent", "get_welcome_image", "/welcome-image", "{}", "null"},
        {"bare winner", "get_latest_winners", "/seasons/latest-winners",
         R"({"winners":[{"winnerUuid":"u","seasonNumber":-2147483648}]})",
         R"([{"seasonNumber":-2147483648,"name":null,"winnerUuid":"u","winnerUsername":null}])"},
        {"seven winners", "get_latest_winners", "/seasons/latest-winners",
         R"({"winners":[{"seasonNumber":7,"winnerUuid":"a","name":"N","winnerUsername":"W","x":0},)"
         R"({"seasonNumber":6,"winnerUuid":"b"},{"seasonNumber":5,"winnerUuid":"c"},)"
         R"({"seasonNumber":4,"winnerUuid":"d"},{"seasonNumber":3,"winnerUuid":"e"},)"
         R"({"seasonNumber":2,"winnerUuid":"f"},{"seasonNumber":1,"winnerUuid":"g"}]})",
         R"([{"seasonNumber":7,"name":"N","winnerUuid":"a","winnerUsername":"W"},)"
         R"({"seasonNumber":6,"name":null,"winnerUuid":"b","winnerUsername":null},)"
         R"({"seasonNumber":5,"name":null,"winnerUuid":"c","winnerUsername":null},)"
         R"({"seasonNumber":4,"name":null,"winnerUuid":"d","winnerUsername":null},)"
         R"({"seasonNumber":3,"name":null,"winnerUuid":"e","winnerUsername":null},)"
         R"({"seasonNumber":2,"name":null,"winnerUuid":"f","winnerUsername":null},)"
         R"({"seasonNumber":1,"name":null,"winnerUuid":"g","winnerUsername":null}])"},
        {"bare record", "get_quorvel_profile", "/players/u",
         R"({"stats":{"wins":0,"seasonsPlayed":1},"seasons":[{"eliminated":true,)"
         R"("status":"FINISHED","seasonNumber":2,"finalPosition":null}],"uuid":"u"})",
         R"({"uuid":"u","rank":null,"panelAccess":false,"inActiveSeason":true,"seasons":)"
         R"([{"seasonNumber":2,"name":null,"status":"FINISHED","finalPosition":null,)"
         R"("eliminated":true,"eliminationEpisode":null,"color":null,"finishedDate":null,)"
         R"("playerCount":0,"episodeCount":0,"jury":false,"highlights":{"patron":0,)"
         R"("vetoWins":0,"onBlock":0,"savedByVeto":0,"votesReceived":0}}],)"
         R"("stats":{"seasonsPlayed":1,"wins":0}})"},
        {"full record", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","rank":"host","panelAccess":true,"inActiveSeason":false,"badge":"x",)"
         R"("seasons":[{"seasonNumber":3,"name":"Terres","status":"RUNNING","finalPosition":1,)"
         R"("eliminated":false,"eliminationEpisode":4,"color":"#7fd3ff","finishedDate":)"
         R"("2024-05-26","playerCount":14,"episodeCount":7,"jury":true,"mvp":true,"highlights":)"
         R"({"patron":2,"vetoWins":1,"onBlock":3,"savedByVeto":1,"votesReceived":9,"x":0}}],)"
         R"("stats":{"seasonsPlayed":1,"wins":1,"x":0}})",
         R"({"uuid":"u","rank":"host","panelAccess":true,"inActiveSeason":false,"seasons":)"
         R"([{"seasonNumber":3,"name":"Terres","status":"RUNNING","finalPosition":1,)"
         R"("eliminated":false,"eliminationEpisode":4,"color":"#7fd3ff","finishedDate":)"
         R"("2024-05-26","playerCount":14,"episodeCount":7,"jury":true,"highlights":{"patron":2,)"
         R"("vetoWins":1,"onBlock":3,"savedByVeto":1,"votesReceived":9}}],)"
         R"("stats":{"seasonsPlayed":1,"wins":1}})"},
    };
    // The session is opened once for all cases, because get_latest_winners and get_quorvel_profile
    // refuse to run without one, as the request test shows.
    sign_in("jeton");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the reply again for the same path replaces the previous case's body, so the
        // cases do not depend on one another.
        api_.set_reply(c.path, {.body = c.reply});
        // The uuid "u" is what makes the profile command ask for /players/u; the same argument
        // object is passed to every command.
        const auto answer = call(c.command, {{"uuid", "u"}});
        // ASSERT returns from the whole test, so one unresolved case stops the remaining cases;
        // the streamed value shows the failure answer.
        ASSERT_TRUE(answer.resolved) << answer.value;
        // The expected text is copied because the case table is const and the markers must be
        // replaced in place.
        std::string written = c.written;
        // Each pass searches again from the start, which only ends because base() itself never
        // contains "{base}". For example, "{base}/w.webp" becomes base() + "/w.webp" in a single
        // pass.
        for (auto at = written.find("{base}"); at != std::string::npos;
             at = written.find("{base}")) {
            // The 6 is the length of "{base}", so exactly the marker is replaced and nothing
            // around it.
            written.replace(at, 6, base());
        }
        // Comparing the compact dump as text makes key order part of the contract, not just the
        // set of keys and values.
        EXPECT_EQ(dump_compact(answer.value), written);
    }
}

// A reply that breaks a rule of its record is unreadable as a whole: the page gets the network
// failure and standard error the reader's reason.
class StrictReading : public CommunityApiTest {};

// A reply that fails to read must leave the page with the fixed network_failure value. Standard
// error must begin with the fixed French prefix, and where a reason is given, the line must be
// exactly prefix, reason and newline.
TEST_F(StrictReading, RefusesTheWholeReply) {
    // An empty `reason` marks the cases whose parser text is not pinned: an empty body, non-JSON
    // input and trailing text. For these only the prefix is checked.
    struct Case {
        const char* name;
        const char* command;
        const char* path;
        std::string reply;
        std::string reason;
    };
    // Duplicate keys are refused even inside an item. Null is refused for a defaulted key, because
    // a default applies only when the key is absent. The value 2147483648 is one past the i32
    // maximum, and 3.0 is refused where an integer is expected even though its value is whole.
    // "one bad season among good ones" shows that a single bad element spoils the whole reply.
    const std::vector<Case> cases = {
        {"empty body", "get_feed", "/feed", "", ""},
        {"not JSON", "get_feed", "/feed", "<html></html>", ""},
        {"trailing text", "get_feed", "/feed", R"({"items":[]} x)", ""},
        {"duplicate key", "get_articles", "/articles", R"({"articles":[],"articles":[]})",
         "duplicate key \"articles\""},
        {"nested duplicate key", "get_feed", "/feed",
         R"({"items":[{"id":"1","type":"t","title":"a","title":"b"}]})", "duplicate key \"title\""},
        {"no article list", "get_articles", "/articles", "{}", "missing field `articles`"},
        {"not an object", "get_articles", "/articles", "[]",
         "invalid type: sequence, expected struct ArticlesResponse"},
        {"negative views", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"t","views":-1}]})",
         "invalid value: integer `-1`, expected u32"},
        {"fractional views", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"t","views":1.5}]})",
         "invalid type: floating point `1.5`, expected u32"},
        {"season out of range", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"t","season":2147483648}]})",
         "invalid value: integer `2147483648`, expected i32"},
        {"button without url", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"t","button":{"label":"L"}}]})",
         "missing field `url`"},
        {"applications without open", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"t","applications":{"deadline":"2025-01-01"}}]})",
         "missing field `open`"},
        {"winner without uuid", "get_articles", "/articles",
         R"({"articles":[{"slug":"s","title":"t","seasonInfo":{"winner":{"username":"W"}}}]})",
         "missing field `uuid`"},
        {"feed without items", "get_feed", "/feed", "{}", "missing field `items`"},
        {"item id not text", "get_feed", "/feed", R"({"items":[{"id":1,"type":"t","title":"a"}]})",
         "invalid type: integer `1`, expected a string"},
        {"item without title", "get_feed", "/feed", R"({"items":[{"id":"1","type":"t"}]})",
         "missing field `title`"},
        {"no picture list", "get_login_images", "/login-images", "{}", "missing field `images`"},
        {"null picture list", "get_login_images", "/login-images", R"({"images":null})",
         "invalid type: null, expected a sequence"},
        {"picture not an object", "get_login_images", "/login-images", R"({"images":["/a.webp"]})",
         "invalid type: string \"/a.webp\", expected struct LoginImage"},
        {"negative size", "get_login_images", "/login-images",
         R"({"images":[{"id":"a","url":"/a","bytes":-1}]})",
         "invalid value: integer `-1`, expected u64"},
        {"fractional size", "get_login_images", "/login-images",
         R"({"images":[{"id":"a","url":"/a","bytes":1.5}]})",
         "invalid type: floating point `1.5`, expected u64"},
        {"welcome picture of a wrong type", "get_welcome_image", "/welcome-image", R"({"image":5})",
         "invalid type: integer `5`, expected struct LoginImage"},
        {"welcome reply not an object", "get_welcome_image", "/welcome-image", "[]",
         "invalid type: sequence, expected struct WelcomeImageResponse"},
        {"no winner list", "get_latest_winners", "/seasons/latest-winners", "{}",
         "missing field `winners`"},
        {"winner without uuid", "get_latest_winners", "/seasons/latest-winners",
         R"({"winners":[{"seasonNumber":1}]})", "missing field `winnerUuid`"},
        {"season number out of range", "get_latest_winners", "/seasons/latest-winners",
         R"({"winners":[{"seasonNumber":2147483648,"winnerUuid":"u"}]})",
         "invalid value: integer `2147483648`, expected i32"},
        {"season number with a fraction", "get_latest_winners", "/seasons/latest-winners",
         R"({"winners":[{"seasonNumber":3.0,"winnerUuid":"u"}]})",
         "invalid type: floating point `3.0`, expected i32"},
        {"winner not an object", "get_latest_winners", "/seasons/latest-winners",
         R"({"winners":[true]})", "invalid type: boolean `true`, expected struct SeasonWinner"},
        {"null for a defaulted flag", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","panelAccess":null,"seasons":[],"stats":{"seasonsPlayed":0,"wins":0}})",
         "invalid type: null, expected a boolean"},
        {"null for a defaulted count", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[{"seasonNumber":1,"status":"FINISHED","eliminated":false,)"
         R"("playerCount":null}],"stats":{"seasonsPlayed":1,"wins":0}})",
         "invalid type: null, expected i32"},
        {"null highlights", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[{"seasonNumber":1,"status":"FINISHED","eliminated":false,)"
         R"("highlights":null}],"stats":{"seasonsPlayed":1,"wins":0}})",
         "invalid type: null, expected struct SeasonHighlights"},
        {"highlights without savedByVeto", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[{"seasonNumber":1,"status":"FINISHED","eliminated":false,)"
         R"("highlights":{"patron":0,"vetoWins":0,"onBlock":0,"votesReceived":0}}],)"
         R"("stats":{"seasonsPlayed":1,"wins":0}})",
         "missing field `savedByVeto`"},
        {"one bad season among good ones", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[{"seasonNumber":1,"status":"FINISHED","eliminated":false},)"
         R"({"seasonNumber":2,"status":"FINISHED","eliminated":"non"}],)"
         R"("stats":{"seasonsPlayed":2,"wins":0}})",
         "invalid type: string \"non\", expected a boolean"},
        {"record without stats", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[]})", "missing field `stats`"},
        {"stats of a wrong type", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[],"stats":[1,0]})",
         "invalid type: sequence, expected struct PlayerStats"},
        {"season of a wrong type", "get_quorvel_profile", "/players/u",
         R"({"uuid":"u","seasons":[null],"stats":{"seasonsPlayed":0,"wins":0}})",
         "invalid type: null, expected struct SeasonSummary"},
        {"record of a wrong type", "get_quorvel_profile", "/players/u", R"("u")",
         "invalid type: string \"u\", expected struct QuorvelProfile"},
    };
    // Signing in keeps the session-bound profile command from failing before any reading starts,
    // so it is the reader's reason that gets tested.
    sign_in("jeton");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api_.set_reply(c.path, {.body = c.reply});
        // call_capturing returns the page's answer together with everything written to standard
        // error during the call.
        const auto [answer, errors] = call_capturing(c.command, {{"uuid", "u"}});
        EXPECT_FALSE(answer.resolved);
        // The page gets the same fixed value for every reason; the detail goes only to standard
        // error.
        EXPECT_EQ(answer.value, network_failure);
        const std::string prefix = "[auth] erreur réseau: réponse API Quorvel inattendue: ";
        EXPECT_TRUE(errors.starts_with(prefix)) << errors;
        // For the pinned cases the whole line must match, which also proves that exactly one line,
        // ending in a newline, was written.
        if (!c.reason.empty()) {
            EXPECT_EQ(errors, prefix + c.reason + "\n");
        }
    }
}

} // namespace
} // namespace qv::portal
