/*
 * Checks how a FetchFailure becomes text for the player. fetch_failure_text picks the template in
 * FetchWords that matches the failure and fills its placeholders from the failure and from
 * FetchSubject. The French templates here name every field at least once, so each substitution
 * shows in the output. The second test checks names_only_fetch_fields, which decides whether a
 * template's braces name only known fields. It is also usable at compile time, so a bad template
 * can stop the build.
 */
#include "download/fetch_failure_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::game {
namespace {

// constexpr, like the templates a caller would compile in, so these words also pass the
// compile-time field check.
constexpr FetchWords words{
    .refused = "{name} : {status}",
    .announced_too_large = "{name} : {bytes} annoncés, {cap_size} au plus",
    .too_large = "{name} : plus de {cap_size}",
    .incomplete = "{name} : {bytes} reçus",
    .unsent = "impossible : {text}",
    .interrupted = "interrompu : {text}",
    .file = "{part} : {text}",
    .digest = "empreinte {text}",
};

// Each way a fetch fails, worded with every field the words may name.
TEST(FetchFailureText, WordsEachFailureWithItsFacts) {
    // The cap is 512 MiB, and the expected texts show {cap_size} written as "512 Mo".
    const FetchSubject subject{
        .name = "pack.zip", .cap = 512ULL * 1024 * 1024, .part = "/jeu/.pack.zip.part"};
    using Kind = FetchFailure::Kind;
    struct Case {
        FetchFailure failure;
        std::string text;
    };
    // A transfer failure with no status uses `unsent` ("impossible"), and one with status 200 uses
    // `interrupted`. A refused status is written with its reason phrase, as in "404 Not Found",
    // while {bytes} stays a plain number.
    const std::vector<Case> cases = {
        {{.kind = Kind::refused, .status = 404}, "pack.zip : 404 Not Found"},
        {{.kind = Kind::announced_too_large, .status = 200, .bytes = 600'000'000},
         "pack.zip : 600000000 annoncés, 512 Mo au plus"},
        {{.kind = Kind::too_large, .status = 200}, "pack.zip : plus de 512 Mo"},
        {{.kind = Kind::incomplete, .status = 200, .bytes = 1000}, "pack.zip : 1000 reçus"},
        {{.kind = Kind::transfer, .text = "délai dépassé"}, "impossible : délai dépassé"},
        {{.kind = Kind::transfer, .text = "connexion coupée", .status = 200},
         "interrompu : connexion coupée"},
        {FetchFailure::of_file(std::make_error_code(std::errc::no_space_on_device)),
         "/jeu/.pack.zip.part : " + std::make_error_code(std::errc::no_space_on_device).message()},
        {{.kind = Kind::digest, .text = "abc123"}, "empreinte abc123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fetch_failure_text(c.failure, words, subject), c.text);
    }
}

// What FetchText admits as it compiles a caller's words: a placeholder that names no field, or
// one left open, stops the build rather than reach the player as written.
TEST(FetchFailureText, WordsMayNameOnlyTheFields) {
    struct Case {
        std::string_view words;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"aucun champ", true},
        {"", true},
        {"{name} : {status}, {bytes} sur {cap_size} ({text}, {part})", true},
        {"accolade fermante seule }", true},
        {"plus de {cap} octets", false},
        {"HTTP {status} {inconnu}", false},
        {"{Name}", false},
        {"{}", false},
        {"{status", false},
        {"{ouvert {status}", false},
    };
    for (const Case& c : cases) {
        // A lone '}' is admitted, while an unknown or differently cased name, "{}" and an unclosed
        // '{' are refused.
        EXPECT_EQ(names_only_fetch_fields(c.words), c.admitted) << c.words;
    }
    // Proves the check runs in a constant expression, which is what lets a bad template stop the
    // build.
    static_assert(!names_only_fetch_fields("plus de {cap} octets"));
}

} // namespace
} // namespace qv::game
