#include "core/http_status.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace qv::inline core {
namespace {

TEST(HttpStatus, TextIsCodeAndRegisteredPhrase) {
    const std::vector<std::pair<int, std::string>> cases = {
        {100, "100 Continue"},
        {103, "103 Early Hints"},
        {200, "200 OK"},
        {203, "203 Non-Authoritative Information"},
        {204, "204 No Content"},
        {226, "226 IM Used"},
        {302, "302 Found"},
        {308, "308 Permanent Redirect"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {409, "409 Conflict"},
        {413, "413 Content Too Large"},
        {422, "422 Unprocessable Content"},
        {429, "429 Too Many Requests"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {511, "511 Network Authentication Required"},
        // Unregistered or marked unused.
        {306, "306 <unknown status code>"},
        {418, "418 <unknown status code>"},
        {499, "499 <unknown status code>"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(status_text(code), expected);
    }
}

TEST(HttpStatus, SuccessIsTheTwoHundreds) {
    for (const auto& [code, success] : std::vector<std::pair<int, bool>>{
             {199, false}, {200, true}, {204, true}, {299, true}, {300, false}, {404, false}}) {
        EXPECT_EQ(is_success_status(code), success) << code;
    }
}

TEST(HttpStatus, ErrorsAreTheFourAndFiveHundreds) {
    for (const auto& [code, error] : std::vector<std::pair<int, bool>>{{200, false},
                                                                       {304, false},
                                                                       {399, false},
                                                                       {400, true},
                                                                       {404, true},
                                                                       {599, true},
                                                                       {600, false}}) {
        EXPECT_EQ(is_error_status(code), error) << code;
    }
}

} // namespace
} // namespace qv::inline core
