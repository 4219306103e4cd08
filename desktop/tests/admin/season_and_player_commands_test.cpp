#include "admin/staff_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::admin {
namespace {

using testing_support::network_failure;
using testing_support::operation_failure;
using testing_support::StaffTest;

class PlayerSearch : public StaffTest {};

TEST_F(PlayerSearch, PlayersMemberIsPassedOnAsItIs) {
    const std::string token = sign_in_as("Orvane");
    const auto answer = call("search_players", {{"query", "lu"}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(dump_compact(answer.value),
              R"([{"uuid":"5b2e8c71-d4a6-4b39-8f10-2c7e9d3a6f58","username":"Lunaria"},)"
              R"({"uuid":"c91f3e08-6a2b-4d75-9e4c-b80d1f27a563","username":"Lunatik_42"}])");
    const auto received = api_.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/players/search?q=lu");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
}

TEST_F(PlayerSearch, ReplyWithoutPlayersGivesAnEmptyList) {
    struct Case {
        std::string reply;
        std::string players;
    };
    const std::vector<Case> cases = {
        {R"({"total":0})", "[]"},
        {R"([{"username":"Lunaria"}])", "[]"},
        {R"({"players":[{"uuid":"u","extra":{"image":"/content/images/a.webp"}}]})",
         R"([{"uuid":"u","extra":{"image":"/content/images/a.webp"}}])"},
        {R"({"players":null})", "null"},
    };
    sign_in_as("Orvane");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        api_.set_reply("/players/search", {.body = c.reply});
        const auto answer = call("search_players", {{"query", "Lu"}});
        ASSERT_TRUE(answer.resolved) << answer.value;
        EXPECT_EQ(dump_compact(answer.value), c.players);
    }
}

TEST_F(PlayerSearch, PlayerOutsideTheStaffIsRefusedWithoutLog) {
    sign_in_as("Lunaria");
    const auto [answer, errors] = call_capturing("search_players", {{"query", "Orv"}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, operation_failure("Réservé à l'équipe."));
    expect_nothing_logged(errors);
}

class SeasonCommands : public StaffTest {};

TEST_F(SeasonCommands, SettingsAreSentAsTheyAreAndGiveNull) {
    const std::string token = sign_in_as("Orvane");
    const json settings = {{"name", "Les Marées"}, {"color", "#3fa7d6"}, {"date", "2026-02-07"}};
    const auto answer = call("set_season_settings", {{"season", 6}, {"settings", settings}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(api_.season_settings()["6"], settings);

    const auto received = api_.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/seasons/6/settings");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_EQ(received[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(received[0].body, dump_compact(settings));
}

TEST_F(SeasonCommands, PublicationMovesTheSeasonsArticle) {
    sign_in_as("Kessian");
    const auto published = call("set_season_published", {{"season", 6}, {"published", true}});
    ASSERT_TRUE(published.resolved) << published.value;
    EXPECT_EQ(published.value, nullptr);
    EXPECT_EQ(api_.published()[0]["slug"], "season-6");

    const auto withdrawn = call("set_season_published", {{"season", 6}, {"published", false}});
    ASSERT_TRUE(withdrawn.resolved) << withdrawn.value;
    EXPECT_EQ(api_.drafts()[0]["slug"], "season-6");

    std::vector<std::string> bodies;
    for (const auto& request : api_.requests()) {
        EXPECT_EQ(request.target, "/seasons/6/publication");
        bodies.push_back(request.body);
    }
    EXPECT_EQ(bodies,
              (std::vector<std::string>{R"({"published":true})", R"({"published":false})"}));
}

// The season commands use the community-content request: every failure is the network error,
// its detail on standard error only.
TEST_F(SeasonCommands, FailuresAreNetworkErrors) {
    struct Case {
        const char* name;
        const char* member;
        const char* command;
        json args;
        std::optional<standins::CannedReply> reply;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"server error",
         "Orvane",
         "set_season_settings",
         {{"season", 6}, {"settings", json::object()}},
         standins::CannedReply{.status = 500, .body = R"({"error":"Base indisponible."})"},
         R"(API Quorvel a répondu 500 Internal Server Error sur /seasons/6/settings: {"error":"Base indisponible."})"},
        {"outside the staff",
         "Lunaria",
         "set_season_published",
         {{"season", 6}, {"published", true}},
         std::nullopt,
         R"(API Quorvel a répondu 403 Forbidden sur /seasons/6/publication: {"error":"Réservé à l'équipe."})"},
        {"unknown season",
         "Orvane",
         "set_season_published",
         {{"season", 4294967295U}, {"published", true}},
         std::nullopt,
         R"(API Quorvel a répondu 404 Not Found sur /seasons/4294967295/publication: {"error":"Saison introuvable."})"},
        {"2xx that is not JSON",
         "Orvane",
         "set_season_settings",
         {{"season", 2}, {"settings", json::object()}},
         standins::CannedReply{.status = 204},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_launcher_log_for_tests();
        const std::string token = sign_in_as(c.member);
        if (c.reply) {
            api_.set_reply(c.args["season"] == 6 ? "/seasons/6/settings" : "/seasons/2/settings",
                           *c.reply);
        }
        const auto [answer, errors] = call_capturing(c.command, c.args);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, network_failure);
        if (c.detail.empty()) {
            EXPECT_TRUE(
                errors.starts_with("[auth] erreur réseau: réponse API Quorvel inattendue: "))
                << errors;
        } else {
            EXPECT_EQ(errors, "[auth] erreur réseau: " + c.detail + "\n");
        }
        EXPECT_TRUE(testing_support::launcher_texts().empty());
        expect_token_kept(errors, token);
    }
}

TEST_F(SeasonCommands, SeasonNumberOutsideThirtyTwoBitsIsRefusedBeforeTheCommand) {
    const std::vector<RefusedCall> cases = {
        {"set_season_published",
         {{"season", 4294967296U}, {"published", true}},
         "invalid args `season` for command `set_season_published`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"set_season_settings",
         {{"season", -1}, {"settings", json::object()}},
         "invalid args `season` for command `set_season_settings`: invalid value: integer `-1`, "
         "expected u32"},
        {"set_season_settings",
         {{"season", 6}},
         "invalid args `settings` for command `set_season_settings`: command set_season_settings "
         "missing required key settings"},
    };
    sign_in_as("Orvane");
    expect_refused_without_request(cases);
}

} // namespace
} // namespace qv::admin
