/*
 * Tests the Minecraft Services helpers: reading a Retry-After header as whole seconds, turning a
 * failed HTTP response into a CommandError plus a console line, and hyphenating a 32-byte profile
 * id. The 429 mapping uses the Retry-After reader, so the seconds from the first test reappear in
 * the console lines of the second, printed as Some(n) or None.
 */
#include "auth/minecraft_services.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace qv::auth {
namespace {

// Surrounding spaces and tabs are trimmed and one leading plus sign is allowed. Anything other
// than decimal digits gives nullopt, including a newline, a second sign or a date form, and so
// does a value one past UINT64_MAX.
TEST(RetryAfter, ReadsOnlyPlainWholeSeconds) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> seconds;
    };
    const std::vector<Case> cases = {
        {"90", 90},
        {"0", 0},
        {"+30", 30},
        {" 45 ", 45},
        {"\t7\t", 7},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-30", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"5 s", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"3\x01", std::nullopt},
        {"3\n", std::nullopt},
        {"\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retry_after_seconds(c.value), c.seconds) << c.value;
    }
}

// Builds a response whose only possible header is Retry-After, so the mapping sees just the
// status, the body and that header.
HttpResponse reply(int status, std::string body, std::optional<std::string> retry_after = {}) {
    HttpResponse response{status, {}, std::move(body)};
    if (retry_after) {
        response.headers.add("Retry-After", *retry_after);
    }
    return response;
}

TEST(MinecraftServicesError, TooManyRequestsAsksToWaitTheRoundedUpMinutes) {
    const std::string some_minutes =
        "Trop de tentatives de connexion. Patientez quelques minutes puis réessayez.";
    const auto about = [](const std::string& minutes) {
        return "Trop de tentatives de connexion. Patientez environ " + minutes +
               " min puis réessayez.";
    };
    struct Case {
        std::optional<std::string> retry_after;
        std::string read; // after "Retry-After: " on the console
        std::string message;
    };
    // Minutes are the seconds divided by 60 and rounded up: 61 gives 2 and 1 gives 1. UINT64_MAX
    // gives 307445734561825861, since it is 60 times 307445734561825860 plus 15, so the rounding
    // does not wrap. Zero seconds or an unreadable header fall back to the vaguer message.
    const std::vector<Case> cases = {
        {"90", "Some(90)", about("2")},
        {"60", "Some(60)", about("1")},
        {"61", "Some(61)", about("2")},
        {"1", "Some(1)", about("1")},
        {"+30", "Some(30)", about("1")},
        {"18446744073709551615", "Some(18446744073709551615)", about("307445734561825861")},
        {"0", "Some(0)", some_minutes},
        {"-30", "None", some_minutes},
        {"Wed, 21 Oct 2015 07:28:00 GMT", "None", some_minutes},
        {std::nullopt, "None", some_minutes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retry_after.value_or("(absent)"));
        testing::internal::CaptureStderr();
        const CommandError error = map_minecraft_services_error(reply(429, "{}", c.retry_after));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[auth] limite de requêtes Minecraft Services (429), Retry-After: " + c.read +
                      "\n");
        EXPECT_EQ(error, (CommandError{CommandErrorKind::rate_limited, c.message}));
    }
}

TEST(MinecraftServicesError, OtherStatusesAreAuthenticationFailuresWithTheBody) {
    struct Case {
        int status;
        std::string body;
        std::string console;
    };
    // Every status other than 429 maps to the same generic message. The reason phrase and the body
    // go only to the console, where a byte that is not valid UTF-8 is replaced, as the 400 case
    // shows.
    const std::vector<Case> cases = {
        {503, "busy", "HTTP 503 Service Unavailable: busy"},
        {401, "", "HTTP 401 Unauthorized: "},
        {400, "bad \xFF byte", "HTTP 400 Bad Request: bad \xEF\xBF\xBD byte"},
        {404, "gone", "HTTP 404 Not Found: gone"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const CommandError error = map_minecraft_services_error(reply(c.status, c.body));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[auth] échec Minecraft Services: " + c.console + "\n");
        EXPECT_EQ(error, (CommandError{CommandErrorKind::minecraft_auth_failed,
                                       "L'authentification auprès des services Minecraft a "
                                       "échoué."}));
    }
}

TEST(ProfileId, ThirtyTwoBytesAreHyphenatedEightFourFourFourTwelve) {
    struct Case {
        std::string id;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";
    // Hyphens go after bytes 8, 12, 16 and 20, and only when the id is exactly 32 bytes. Ids of 31
    // or 36 bytes and the empty id come back unchanged. The cuts count bytes, not characters.
    const std::vector<Case> cases = {
        {"aaaaaaaabbbbccccddddeeeeeeeeeeee", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"},
        {"069a79f444e94726a5befca90e38aaf5", "069a79f4-44e9-4726-a5be-fca90e38aaf5"},
        {"069a79f4-44e9-4726-a5be-fca90e38aaf5", "069a79f4-44e9-4726-a5be-fca90e38aaf5"},
        {"069a79f444e94726a5befca90e38aaf", "069a79f444e94726a5befca90e38aaf"},
        {"", ""},
        // A two-byte character across the cut after byte 8: used as it is.
        {"aaaaaaa" + e_acute + "bbbccccddddeeeeeeeeeeee",
         "aaaaaaa" + e_acute + "bbbccccddddeeeeeeeeeeee"},
        // One that no cut splits.
        {e_acute + "aaaaaabbbbccccddddeeeeeeeeeeee",
         e_acute + "aaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hyphenate_profile_id(c.id), c.expected) << c.id;
    }
}

} // namespace
} // namespace qv::auth
