/*
 * Checks that reading a player identity from parsed JSON takes both the uuid and username texts,
 * skips any other member, and otherwise gives one exact refusal text. It also checks that writing
 * gives uuid before username and reads back as the same value. Each read case is parsed strictly
 * first, so only the reader's outcome is compared.
 */
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/player_identity.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace qv::inline core {
namespace {

// One table row: the JSON text, and either the identity it must read as or the refusal text it
// must give.
struct ReadCase {
    std::string text;
    qv::Expected<PlayerIdentity, std::string> expected;
};

// Wraps a text as the error side of the expected value, so a refusal row can sit inline beside the
// success rows.
tl::unexpected<std::string> refused(std::string text) {
    return tl::unexpected(std::move(text));
}

class PlayerIdentityReading : public ::testing::TestWithParam<ReadCase> {};

// A row whose text fails strict parsing stops at the parse assertion, so every row must be valid
// JSON whatever the reader makes of it.
TEST_P(PlayerIdentityReading, TakesBothTextsOrGivesTheFirstFault) {
    const ReadCase& c = GetParam();
    const auto value = parse_json_strict(c.text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(read_player_identity(*value), c.expected) << c.text;
}

// The texts of the refusals are the page's: they must not change.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlayerIdentityReading,
    testing::Values(
        ReadCase{R"({"uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","username":"Notch"})",
                 PlayerIdentity{"069a79f4-44e9-4726-a5be-fca90e38aaf5", "Notch"}},
        ReadCase{R"({"username":"jeb_","skin":{"url":1},"uuid":"u"})", PlayerIdentity{"u", "jeb_"}},
        ReadCase{R"({"uuid":"","username":""})", PlayerIdentity{"", ""}},
        ReadCase{"[]", refused("invalid type: array, expected struct MinecraftProfile")},
        ReadCase{"null", refused("invalid type: null, expected struct MinecraftProfile")},
        ReadCase{R"("Notch")", refused("invalid type: string, expected struct MinecraftProfile")},
        ReadCase{"{}", refused("missing field `uuid`")},
        ReadCase{R"({"username":"Notch"})", refused("missing field `uuid`")},
        ReadCase{R"({"uuid":"u"})", refused("missing field `username`")},
        ReadCase{R"({"uuid":5,"username":"Notch"})",
                 refused("invalid type: integer `5`, expected a string")},
        ReadCase{R"({"uuid":null,"username":7})", refused("invalid type: null, expected a string")},
        ReadCase{R"({"uuid":"u","username":["Notch"]})",
                 refused("invalid type: sequence, expected a string")}));

TEST(PlayerIdentityWriting, GivesUuidThenUsernameAndReadsBack) {
    const PlayerIdentity player{"853c80ef-3c37-49fd-aa49-938b674adae6", "jeb_"};
    // Compact dumping shows member order, and this exact text pins it to uuid then username.
    EXPECT_EQ(dump_compact(to_json(player)),
              R"({"uuid":"853c80ef-3c37-49fd-aa49-938b674adae6","username":"jeb_"})");
    EXPECT_EQ(read_player_identity(to_json(player)), player);
}

} // namespace
} // namespace qv::inline core
