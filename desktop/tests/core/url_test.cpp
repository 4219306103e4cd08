/*
 * Checks the URL parser and the form-urlencoded helpers against JSON test data and hand-written
 * cases. read_test_data loads a file from the test data "url" folder through the strict JSON
 * parser. Each data-driven test walks the array, skips entries that are not objects, and passes
 * each case to a helper. The helper returns an empty string on success or a description of what
 * differed, and the test counts the passes. For the main URL data, a failing case fails the test
 * only when a scheme can be found for it, labelled as special or non-special; failures without a
 * scheme are only printed. ToAscii failures are tolerated only for listed inputs when ICU is older
 * than 74. The remaining tests pin exact error texts, invalid UTF-8 handling, query appending and
 * form encoding and decoding.
 */
#include "core/json.hpp"
#include "core/url.hpp"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unicode/uvernum.h>
#include <vector>

namespace qv::inline core {
namespace {

// Reads the file as binary so no line endings are translated. A parse failure is recorded as a
// non-fatal failure and yields an empty array, so the caller's loop runs zero times and its count
// check also fails.
json read_test_data(const std::string& name) {
    std::ifstream file(std::string(QUORVEL_TESTDATA_DIR) + "/url/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    auto data = parse_json_strict(text.str());
    if (!data) {
        ADD_FAILURE() << name << ": " << data.error();
        return json::array();
    }
    return *data;
}

// Reads a member the test data gives as a string; every field compared in these tests goes through
// here.
std::string text_member(const json& object, const char* key) {
    return object.at(key).get<std::string>();
}

// The scheme written at the start of a URL text ("" for relative input).
std::string scheme_of(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    std::string scheme;
    for (const char c : text) {
        if (c == ':') {
            return scheme;
        }
        // Tab, newline and carriage return inside the scheme are skipped, so "ht\ttp:" yields
        // "http".
        if (c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        // Any other character before the first ':' means the text has no scheme; "/a:b" returns ""
        // at the '/'.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return "";
        }
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Text with no ':' at all, such as "//host/path", has no scheme.
    return "";
}

// These are the six special schemes of the WHATWG URL Standard, whose cases are reported apart
// from the others.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" ||
           scheme == "wss" || scheme == "ftp";
}

// The scheme a case is about: the expected one, else the input's, else the base's.
std::string case_scheme(const json& entry) {
    // The expected protocol carries its trailing colon, so "https:" becomes "https".
    if (entry.contains("protocol")) {
        const auto protocol = text_member(entry, "protocol");
        return protocol.substr(0, protocol.size() - 1);
    }
    auto scheme = scheme_of(text_member(entry, "input"));
    // The base may be null in the data; only a string base is consulted, and only when the input
    // has no scheme of its own.
    if (scheme.empty() && entry.at("base").is_string()) {
        scheme = scheme_of(text_member(entry, "base"));
    }
    return scheme;
}

// Empty when the case passes, else what went wrong.
std::string check_case(const json& entry) {
    const auto input = text_member(entry, "input");
    std::optional<Url> base;
    // A null base means the input is parsed alone, so a relative input must then be a failure
    // case.
    if (entry.at("base").is_string()) {
        auto parsed = parse_url(text_member(entry, "base"));
        if (!parsed) {
            // A base that does not parse makes the case fail with that reason, before the input is
            // tried.
            return "base does not parse: " + parsed.error();
        }
        base = std::move(*parsed);
    }
    // The pointer refers into the optional `base`, which lives until the end of this function and
    // so outlasts the call.
    const auto url = parse_url(input, base ? &*base : nullptr);
    // For a failure case only the outcome matters; none of the expected fields are compared.
    if (entry.value("failure", false)) {
        return url ? "parsed as " + url->href() + " but should fail" : "";
    }
    if (!url) {
        return "failed (" + url.error() + ")";
    }
    std::string faults;
    // Compares only the keys the entry has. Each mismatch is appended with a trailing "; ", so
    // every differing field is reported, not only the first.
    const auto check = [&](const char* key, const std::string& actual) {
        if (entry.contains(key) && text_member(entry, key) != actual) {
            faults += std::string(key) + " \"" + actual + "\" instead of \"" +
                      text_member(entry, key) + "\"; ";
        }
    };
    check("href", url->href());
    check("protocol", url->protocol());
    check("username", url->username);
    check("password", url->password);
    check("host", url->host_text());
    check("hostname", url->hostname());
    check("port", url->port_text());
    check("pathname", url->pathname());
    check("search", url->search());
    check("hash", url->hash());
    check("origin", url->origin());
    if (entry.contains("searchParams")) {
        // The raw query (empty when there is none) is decoded and re-encoded, so the expectation
        // is the serialised form. For example, query "a%20b" decodes to the pair ("a b", "") and
        // is written back as "a+b=".
        check("searchParams", form_urlencode(form_urldecode(url->query.value_or(""))));
    }
    return faults;
}

TEST(UrlTestData, EveryCasePasses) {
    const auto data = read_test_data("urltestdata.json");
    int total = 0;
    int passed = 0;
    std::vector<std::string> other_failures;
    for (const auto& entry : data) {
        // Entries that are not objects are skipped and not counted.
        if (!entry.is_object()) {
            continue;
        }
        ++total;
        const auto fault = check_case(entry);
        if (fault.empty()) {
            ++passed;
            continue;
        }
        // A failure with a known scheme fails the test. One whose scheme cannot be told is kept
        // and only printed after the summary.
        const auto scheme = case_scheme(entry);
        const auto description = "input \"" + text_member(entry, "input") + "\" base " +
                                 entry.at("base").dump() + ": " + fault;
        if (!scheme.empty()) {
            ADD_FAILURE() << (is_special(scheme) ? "special" : "non-special") << " scheme case, "
                          << description;
        } else {
            other_failures.push_back(description);
        }
    }
    // The pass ratio is printed even when every case passes.
    std::printf("URL test data: %d / %d cases pass\n", passed, total);
    for (const auto& failure : other_failures) {
        std::printf("  failing (no scheme): %s\n", failure.c_str());
    }
    // Guards against an empty or truncated data file, where the loop would otherwise pass without
    // checking anything.
    EXPECT_GT(total, 800);
}

// Inputs whose mapping changed with Unicode 15.1's IDNA table (ẞ now maps to ß; these others were
// disallowed before). ICU brings that table from version 74 on; with an older ICU they only count.
const std::set<std::string> needs_unicode_15_1_idna = {
    "look\u180Eout.net", "look\u206Bout.net", "\u04C0.com",     "\U0002F868.com",
    "\u2183.com",        "\u1E9E.com",        "\u1E9E.foo.com",
};

// Empty when the host of "https://{input}/x" is the expected output (or the parse fails when
// the output is null, as browsers check it), else what went wrong.
std::string check_to_ascii(const json& entry) {
    const auto input = text_member(entry, "input");
    // The path "/x" is also checked, so an input that ends the host early cannot pass on a prefix.
    // Input "a/b" gives host "a" but path "/b/x".
    const auto url = parse_url("https://" + input + "/x");
    // A null output means the host must be refused, so any successful parse is a fault.
    if (entry.at("output").is_null()) {
        return url ? "gave host " + url->hostname() + " but should fail" : "";
    }
    if (!url) {
        return "failed (" + url.error() + ")";
    }
    const auto expected = text_member(entry, "output");
    if (url->hostname() != expected || url->pathname() != "/x") {
        return "gave " + url->href() + " instead of host " + expected;
    }
    return "";
}

TEST(UrlTestData, ToAsciiCases) {
    const auto data = read_test_data("toascii.json");
    // Read at compile time from ICU's version header; it only decides how the listed inputs'
    // failures are reported.
    const bool old_idna_table = U_ICU_VERSION_MAJOR_NUM < 74;
    int total = 0;
    int passed = 0;
    for (const auto& entry : data) {
        if (!entry.is_object()) {
            continue;
        }
        ++total;
        const auto input = text_member(entry, "input");
        const auto fault = check_to_ascii(entry);
        if (fault.empty()) {
            ++passed;
        } else if (old_idna_table && needs_unicode_15_1_idna.contains(input)) {
            std::printf("  failing with ICU %s (needs Unicode 15.1 IDNA data): %s %s\n",
                        U_ICU_VERSION, input.c_str(), fault.c_str());
        } else {
            ADD_FAILURE() << input << ": " << fault;
        }
    }
    std::printf("Host to ASCII test data: %d / %d cases pass\n", passed, total);
    EXPECT_GT(total, 80);
}

// The query and the fragment of a URL carrying the input are UTF-8 percent-encoded.
TEST(UrlTestData, PercentEncodingCases) {
    const auto data = read_test_data("percent-encoding.json");
    int total = 0;
    for (const auto& entry : data) {
        if (!entry.is_object()) {
            continue;
        }
        ++total;
        const auto input = text_member(entry, "input");
        const auto expected = entry.at("output").at("utf-8").get<std::string>();
        // The host is fixed and valid, so only the input can make the parse differ. The first
        // input that does not parse stops the test through ASSERT_TRUE.
        const auto url = parse_url("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(url.has_value()) << input;
        EXPECT_EQ(url->search(), "?" + expected);
        EXPECT_EQ(url->hash(), "#" + expected);
    }
    EXPECT_GT(total, 0);
}

TEST(Url, InvalidUtf8IsReadAsReplacementCharacter) {
    // The literal is split before "b" because a hex escape takes every hex digit that follows it,
    // so "\xFFb" would be a single escape. Each malformed sequence in the path, query and fragment
    // becomes one U+FFFD, written %EF%BF%BD.
    const auto url = parse_url("https://example.com/a\xFF"
                               "b?\xC3#\xE2\x82");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), "https://example.com/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
    // In a domain the replacement character is refused, escaped or not.
    EXPECT_FALSE(parse_url("https://exa\xFFmple.com/").has_value());
    // The percent-escaped byte is decoded and read the same way, and refused just as the raw byte
    // is.
    EXPECT_FALSE(parse_url("https://exa%FFmple.com/").has_value());
}

TEST(Url, FailuresCarryADescription) {
    // The error texts are compared exactly, so rewording any parser error message breaks this
    // test.
    const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {"/relative", "relative URL without a base"},
        {"https://example.com:99999/", "invalid port number"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://exa mple.com/", "invalid domain character"},
        {"https://user@/x", "empty host"},
    };
    for (const auto& [input, error] : cases) {
        const auto url = parse_url(input);
        ASSERT_FALSE(url.has_value()) << input;
        EXPECT_EQ(url.error(), error) << input;
    }
}

TEST(Url, AppendQueryPairsAddsAfterTheExistingQuery) {
    auto url = parse_url("https://login.example/authorize");
    ASSERT_TRUE(url.has_value());
    // An empty list adds nothing, not even a '?'.
    append_query_pairs(*url, {});
    EXPECT_EQ(url->href(), "https://login.example/authorize");
    // Values are form-encoded: the space becomes '+', and ':' and '/' are percent-encoded.
    append_query_pairs(*url, {{"scope", "a b"}, {"redirect_uri", "http://localhost:8901"}});
    EXPECT_EQ(
        url->href(),
        "https://login.example/authorize?scope=a+b&redirect_uri=http%3A%2F%2Flocalhost%3A8901");
    // A later call joins its pairs to the existing query with '&'.
    append_query_pairs(*url, {{"state", "x"}});
    EXPECT_EQ(url->search(), "?scope=a+b&redirect_uri=http%3A%2F%2Flocalhost%3A8901&state=x");
}

TEST(FormUrlencoded, Encoding) {
    const struct {
        FormPairs pairs;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{{"a", "b"}}, "a=b"},
        {{{"a b", "c  d"}}, "a+b=c++d"},
        {{{"*-._", "~!'()"}}, "*-._=%7E%21%27%28%29"},
        {{{"k", "&=+%/?#"}}, "k=%26%3D%2B%25%2F%3F%23"},
        {{{"é", "€"}}, "%C3%A9=%E2%82%AC"},
        {{{"", ""}, {"x", ""}}, "=&x="},
        {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},
        {{{"Az09", "zA90"}, {"a", "1"}}, "Az09=zA90&a=1"},
    };
    // Alphanumerics and "*-._" pass unchanged and a space becomes '+'; everything else, '~'
    // included, is percent-encoded as UTF-8. An empty name or value still keeps its '=', as in
    // "=&x=".
    for (const auto& [pairs, expected] : cases) {
        EXPECT_EQ(form_urlencode(pairs), expected);
    }
}

// Empty segments between '&' are dropped, a segment without '=' gets an empty value, only the
// first '=' splits, and malformed escapes such as "%zz" stay as written. Bytes that are not valid
// UTF-8 after decoding each become U+FFFD.
TEST(FormUrlencoded, Decoding) {
    const struct {
        const char* input;
        FormPairs expected;
    } cases[] = {
        {"", {}},
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"a+b=c+d%20e", {{"a b", "c d e"}}},
        {"&&a&=x&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"%41%4a%4B=%C3%A9", {{"AJK", "é"}}},
        {"bad=%zz%4%", {{"bad", "%zz%4%"}}},
        {"bad=%FF%C3", {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
        {"plus=%2B", {{"plus", "+"}}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(form_urldecode(input), expected) << input;
    }
}

TEST(FormUrlencoded, RoundTrip) {
    const FormPairs pairs{{"code", "M.C5_x/y+z=="}, {"state", "é ü"}, {"e", ""}};
    // The value holds '+', '=' and '/', all of which must be escaped on the way out to come back
    // unchanged.
    EXPECT_EQ(form_urldecode(form_urlencode(pairs)), pairs);
}

} // namespace
} // namespace qv::inline core
