#pragma once

#include "core/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::inline core {

using json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are a parse error, so that any walk over a parsed
// document (copies and dumps included) may recurse that deep on any thread.
inline constexpr std::size_t max_json_nesting = 512;

// Strict reading: one JSON value, white space around it and nothing else, nested at most
// max_json_nesting levels; a key given twice in an object is an error. The error text describes
// the fault (for logs and argument refusals). Time and memory grow in proportion to the text.
qv::Expected<json, std::string> parse_json_strict(std::string_view text);

// For each object with a key given more than once: that key's earlier values, in reading order
// (the last one stays in the object). An object is known by the address of its member table,
// which stays put while the value holding it moves.
using EarlierValues = std::map<std::string, std::vector<json>, std::less<>>;
using RepeatedKeys = std::map<const json::object_t*, EarlierValues>;

// Move-only: a copy of `value` would have member tables that `repeated_keys` does not know.
struct LastWinsDocument {
    // The check follows json's noexcept null constructor into a throw its library keeps for a
    // value kind that constructor never passes; nothing here throws.
    // NOLINTNEXTLINE(bugprone-exception-escape)
    LastWinsDocument() = default;
    LastWinsDocument(const LastWinsDocument&) = delete;
    LastWinsDocument& operator=(const LastWinsDocument&) = delete;
    LastWinsDocument(LastWinsDocument&&) = default;
    LastWinsDocument& operator=(LastWinsDocument&&) = default;
    ~LastWinsDocument() = default;

    json value;
    RepeatedKeys repeated_keys;
};

// parse_json_strict, except that a key given twice keeps its last value and is noted in
// `repeated_keys`, for the caller to judge. Syntax errors read the same.
qv::Expected<LastWinsDocument, std::string> parse_json_last_wins(std::string_view text);

// Compact and indented (two spaces) output; invalid UTF-8 in texts is replaced, never thrown.
std::string dump_compact(const json& value);
std::string dump_pretty(const json& value);

// Typed reading of one value. Messages follow one style: "invalid type: string \"x\", expected a
// boolean", "invalid value: integer `-1`, expected u32". Integers refuse fractions (1.5 and 1.0),
// negative values for unsigned types and values out of range.
qv::Expected<bool, std::string> read_bool(const json& value);
qv::Expected<std::string, std::string> read_string(const json& value);
qv::Expected<std::uint16_t, std::string> read_u16(const json& value);
qv::Expected<std::uint32_t, std::string> read_u32(const json& value);
qv::Expected<std::uint64_t, std::string> read_u64(const json& value);
qv::Expected<std::int32_t, std::string> read_i32(const json& value);
qv::Expected<std::int64_t, std::string> read_i64(const json& value);
qv::Expected<std::uint8_t, std::string> read_u8(const json& value);
// Any JSON value, taken as it is (null included).
qv::Expected<json, std::string> read_json_value(const json& value);

// "invalid type: <the value>, expected <expected>", the value worded as the readers above word it
// ("map", "integer `3`", "string \"x\"").
std::string invalid_type_text(const json& value, std::string_view expected);

// An object member: absent and null are told apart.
enum class Presence { absent, null, present };
Presence member_presence(const json& object, std::string_view key);

} // namespace qv::inline core
