/*
 * Checks the JSON layer: strict parsing that refuses duplicate keys, trailing text and malformed
 * input; a last-wins mode that records the values each repeated key replaced; a nesting bound
 * shared by both modes; compact and pretty output; and typed readers whose error messages name the
 * value's kind and the expected type. Most tests are case tables run in a loop, and the nesting
 * and large-object tests run the same table through both parse modes via `parse_modes`. A parse
 * result is either a `json` value or an error string, and every test checks the error text exactly
 * or by substring.
 */
#include "core/json.hpp"
#include "core/text.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {
namespace {

TEST(ParseJsonStrict, AcceptsOneValueWithWhiteSpaceAround) {
    // Leading and trailing spaces, tabs and line ends are skipped, and the compact dump shows the
    // members in the order they were written ("b" before "a"), not sorted.
    const auto value = parse_json_strict(" \n\t{\"b\": 1, \"a\": [true, null], \"c\": {}}\r\n ");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(dump_compact(*value), R"({"b":1,"a":[true,null],"c":{}})");
}

// Duplicates are judged per object only, so "x" can appear once in each of several nested or
// sibling objects.
TEST(ParseJsonStrict, SameKeyInDifferentObjectsIsFine) {
    const auto value = parse_json_strict(
        R"({"a": {"x": 1, "y": {"x": 2}}, "b": {"x": 3}, "l": [{"x": 4}, {"x": 5}]})");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ((*value)["l"][1]["x"], 5);
}

// Each case must fail with an error that contains `message_part`, shows no raw library exception
// prefix, and is valid UTF-8 even when the input was not.
TEST(ParseJsonStrict, Refusals) {
    const struct {
        const char* text;
        const char* message_part;
    } cases[] = {
        {R"({"a": 1, "a": 2})", "duplicate key \"a\""},
        {R"({"a": {"b": 1, "c": {}, "b": 1}})", "duplicate key \"b\""},
        {R"([{"k": 1}, {"k": 1, "k": 1}])", "duplicate key \"k\""},
        {R"({} x)", "expected end of input"},
        {"1 2", "expected end of input"},
        {"{}{}", "expected end of input"},
        {"", "unexpected end of input"},
        {"   ", "unexpected end of input"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"/* note */ 1", "parse error"},
        {"{\"a\": 1,}", "parse error"},
        {"\"\xFF\"", "ill-formed UTF-8"},
        {"[1, 2", "parse error"},
    };
    for (const auto& c : cases) {
        const auto value = parse_json_strict(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        EXPECT_NE(value.error().find(c.message_part), std::string::npos)
            << c.text << " -> " << value.error();
        EXPECT_EQ(value.error().find("[json.exception"), std::string::npos) << value.error();
        EXPECT_TRUE(is_valid_utf8(value.error())) << value.error();
    }
}

// Both parse modes, for the cases where they read alike.
const struct {
    const char* name;
    // Both entries share one signature; the last-wins entry drops the repeated-key record and
    // returns only the parsed value.
    std::function<qv::Expected<json, std::string>(std::string_view)> parse;
} parse_modes[] = {
    {"strict", parse_json_strict},
    {"last wins",
     [](std::string_view text) -> qv::Expected<json, std::string> {
         auto document = parse_json_last_wins(text);
         if (!document) {
             return tl::unexpected(document.error());
         }
         return std::move(document->value);
     }},
};

// Concatenates `part` `count` times; a count of zero gives an empty string.
std::string repeated(std::string_view part, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += part;
    }
    return text;
}

// Arrays and objects count alike; the error points at the first bracket too many.
TEST(ParseJson, NestingIsBounded) {
    static_assert(max_json_nesting == 512);
    const struct {
        std::string text;
        const char* error; // empty when the text reads
    } cases[] = {
        {repeated("[", 512) + repeated("]", 512), ""},
        {repeated("[", 513) + repeated("]", 513),
         "parse error at line 1, column 513: nesting deeper than 512 levels"},
        {repeated(R"({"k":)", 511) + "{}" + repeated("}", 511), ""},
        {repeated(R"({"k":)", 512) + "{}" + repeated("}", 512),
         "parse error at line 1, column 2561: nesting deeper than 512 levels"},
        {R"({"a": "[{\"[",)" + std::string("\n \"b\": ") + repeated("[{\"c\":", 256) + "0" +
             repeated("}]", 256) + "}",
         "parse error at line 2, column 1538: nesting deeper than 512 levels"},
        {R"({"a":"[{\"[","b":)" + repeated("[{\"c\":", 255) + "[0]" + repeated("}]", 255) + "}",
         ""},
        {repeated("[", 60000), "parse error at line 1, column 513: nesting deeper than 512 levels"},
        {"[" + repeated("[[]],", 999) + "[[]]]", ""},
    };
    // Valid cases must round-trip exactly through `dump_compact`. The 60000-bracket case reports
    // nesting rather than end of input, and 1000 shallow siblings pass because depth does not add
    // up across siblings.
    for (const auto& mode : parse_modes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.text.substr(0, 40));
            const auto value = mode.parse(c.text);
            if (*c.error == '\0') {
                ASSERT_TRUE(value.has_value()) << value.error();
                EXPECT_EQ(dump_compact(*value), c.text);
            } else {
                ASSERT_FALSE(value.has_value());
                EXPECT_EQ(value.error(), c.error);
            }
        }
    }
}

// Many keys read in time proportional to their count (scripts/bench-json.sh measures it), in
// their order, and a key given again after all of them is still found.
TEST(ParseJson, LargeObjectKeepsKeyOrderAndFindsTheRepeatedKey) {
    // 7919 shares no factor with 100000, so `i * 7919 % count` visits every residue once, giving
    // 100000 distinct keys in scrambled order.
    constexpr std::size_t count = 100000;
    std::vector<std::string> keys;
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back("k" + std::to_string(i * 7919 % count)); // all distinct, out of order
        text += "\"" + keys.back() + "\":" + std::to_string(i) + ",";
    }
    // `text` keeps its trailing comma, so it can take the two repeated members; `unique` swaps
    // that comma for the closing brace.
    const std::string unique = text.substr(0, text.size() - 1) + "}";
    // One key of the first few, which are looked for by a scan before the hash index exists,
    // and one of the last.
    const std::string twice = text + "\"" + keys[3] + "\":-1,\"" + keys[count - 2] + "\":-2}";

    // Walks the members in order. Index 3 and index count - 2 get the given values and every other
    // member must still hold its own index, so a repeated key changes its value but not its
    // position.
    const auto expect_members = [&](const json& object, long first_changed, long last_changed) {
        ASSERT_EQ(object.size(), count);
        std::size_t i = 0;
        for (const auto& [key, value] : object.items()) {
            ASSERT_EQ(key, keys[i]);
            const long expected = i == 3 ? first_changed : i == count - 2 ? last_changed : long(i);
            ASSERT_EQ(value, expected) << key;
            ++i;
        }
    };
    for (const auto& mode : parse_modes) {
        SCOPED_TRACE(mode.name);
        const auto value = mode.parse(unique);
        ASSERT_TRUE(value.has_value()) << value.error();
        expect_members(*value, 3, long(count - 2));
    }

    // Strict mode stops at the first repeat, which is keys[3] because it comes before keys[count -
    // 2] in the text.
    EXPECT_EQ(parse_json_strict(twice).error(), "duplicate key \"" + keys[3] + "\"");

    const auto document = parse_json_last_wins(twice);
    ASSERT_TRUE(document.has_value()) << document.error();
    expect_members(document->value, -1, -2);
    // The record is keyed by the address of the object that held the repeats, and lists for each
    // key the values it replaced, here the original 3 and count - 2.
    const auto& members = *document->value.get_ptr<const json::object_t*>();
    EXPECT_EQ(
        document->repeated_keys,
        (RepeatedKeys{{&members, {{keys[3], {json(3)}}, {keys[count - 2], {json(count - 2)}}}}}));
}

TEST(Dump, CompactPrettyAndInvalidUtf8) {
    json value = json::object();
    value["z"] = "\xC3\xA9t\xC3\xA9";
    value["a"] = json::array({1, json::object({{"k", nullptr}})});
    value["e"] = json::array();
    EXPECT_EQ(dump_compact(value), "{\"z\":\"\xC3\xA9t\xC3\xA9\",\"a\":[1,{\"k\":null}],\"e\":[]}");
    EXPECT_EQ(dump_pretty(value), "{\n"
                                  "  \"z\": \"\xC3\xA9t\xC3\xA9\",\n"
                                  "  \"a\": [\n"
                                  "    1,\n"
                                  "    {\n"
                                  "      \"k\": null\n"
                                  "    }\n"
                                  "  ],\n"
                                  "  \"e\": []\n"
                                  "}");
    // A string holding an invalid byte still dumps; the byte is replaced by a valid UTF-8 sequence
    // instead of making the dump fail.
    EXPECT_EQ(dump_compact(json("a\xFF"
                                "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

// Formats a reader's result as "ok <value>" or as the bare error text, so one table can compare
// successes and failures as strings.
template <class T> std::string outcome(const qv::Expected<T, std::string>& result) {
    if (!result) {
        return result.error();
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return "ok " + *result;
    } else if constexpr (std::is_same_v<T, bool>) {
        return *result ? "ok true" : "ok false";
    } else {
        return "ok " + std::to_string(*result);
    }
}

using Reader = std::function<std::string(const json&)>;
// Each reader is wrapped in a uniform `std::function`, and the case table below holds references
// to these objects.
const Reader as_bool = [](const json& v) { return outcome(read_bool(v)); };
const Reader as_string = [](const json& v) { return outcome(read_string(v)); };
const Reader as_u8 = [](const json& v) { return outcome(read_u8(v)); };
const Reader as_u16 = [](const json& v) { return outcome(read_u16(v)); };
const Reader as_u32 = [](const json& v) { return outcome(read_u32(v)); };
const Reader as_u64 = [](const json& v) { return outcome(read_u64(v)); };
const Reader as_i64 = [](const json& v) { return outcome(read_i64(v)); };

TEST(TypedReaders, ValuesAndMessages) {
    const struct {
        const char* text;
        const Reader& read;
        const char* expected;
    } cases[] = {
        {"true", as_bool, "ok true"},
        {R"("abc")", as_bool, R"(invalid type: string "abc", expected a boolean)"},
        {"null", as_bool, "invalid type: null, expected a boolean"},
        {"0", as_bool, "invalid type: integer `0`, expected a boolean"},
        {R"("x")", as_string, "ok x"},
        {"null", as_string, "invalid type: null, expected a string"},
        {"[1]", as_string, "invalid type: sequence, expected a string"},
        {"{}", as_string, "invalid type: map, expected a string"},
        {"false", as_string, "invalid type: boolean `false`, expected a string"},
        {"-2", as_string, "invalid type: integer `-2`, expected a string"},
        {"255", as_u8, "ok 255"},
        {"256", as_u8, "invalid value: integer `256`, expected u8"},
        {"65535", as_u16, "ok 65535"},
        {"70000", as_u16, "invalid value: integer `70000`, expected u16"},
        {"0", as_u32, "ok 0"},
        {"-0", as_u32, "ok 0"},
        {"4294967295", as_u32, "ok 4294967295"},
        {"4294967296", as_u32, "invalid value: integer `4294967296`, expected u32"},
        {"-1", as_u32, "invalid value: integer `-1`, expected u32"},
        {"1.5", as_u32, "invalid type: floating point `1.5`, expected u32"},
        {"1.0", as_u32, "invalid type: floating point `1.0`, expected u32"},
        {"1e2", as_u32, "invalid type: floating point `100.0`, expected u32"},
        {R"("5")", as_u32, R"(invalid type: string "5", expected u32)"},
        {R"("a\"b\\\n\t\u0001\u0085é")", as_u32,
         "invalid type: string \"a\\\"b\\\\\\n\\t\\u{1}\\u{85}\xC3\xA9\", expected u32"},
        {"18446744073709551615", as_u64, "ok 18446744073709551615"},
        {"18446744073709551616", as_u64,
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"-9223372036854775808", as_i64, "ok -9223372036854775808"},
        {"9223372036854775807", as_i64, "ok 9223372036854775807"},
        {"9223372036854775808", as_i64,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"-1e-7", as_i64, "invalid type: floating point `-0.0000001`, expected i64"},
        {"-0.0", as_i64, "invalid type: floating point `-0.0`, expected i64"},
        {"1.25e-3", as_u64, "invalid type: floating point `0.00125`, expected u64"},
    };
    for (const auto& c : cases) {
        const auto value = parse_json_strict(c.text);
        ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error();
        EXPECT_EQ(c.read(*value), c.expected) << c.text;
    }
}

TEST(TypedReaders, BuiltValuesOfSignedType) {
    // The check is on the value's range, not the signedness of its stored type, in either
    // direction.
    EXPECT_EQ(read_u8(json(7)).value(), 7u); // a signed integer holding a small value
    EXPECT_EQ(read_u8(json(-3)).error(), "invalid value: integer `-3`, expected u8");
    EXPECT_EQ(read_i64(json(std::uint64_t{5})).value(), 5);
}

TEST(MemberPresence, TellsNullFromAbsent) {
    const json object = parse_json_strict(R"({"n": null, "v": 0, "o": {}})").value();
    // A member set to null is told apart from a missing one. An array or null receiver counts as
    // absent rather than as an error.
    EXPECT_EQ(member_presence(object, "n"), Presence::null);
    EXPECT_EQ(member_presence(object, "v"), Presence::present);
    EXPECT_EQ(member_presence(object, "o"), Presence::present);
    EXPECT_EQ(member_presence(object, "N"), Presence::absent);
    EXPECT_EQ(member_presence(json::array({1}), "n"), Presence::absent);
    EXPECT_EQ(member_presence(json(nullptr), "n"), Presence::absent);
}

} // namespace
} // namespace qv::inline core
