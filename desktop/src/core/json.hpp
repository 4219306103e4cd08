#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace qv {

using json = nlohmann::ordered_json;

// Strict reading: one JSON value, white space around it and nothing else; a key given twice in an
// object is an error. The error text describes the fault (for logs and argument refusals).
tl::expected<json, std::string> parse_json_strict(std::string_view text);

// Compact and indented (two spaces) output; invalid UTF-8 in texts is replaced, never thrown.
std::string dump_compact(const json& value);
std::string dump_pretty(const json& value);

// Typed reading of one value. Messages follow one style: "invalid type: string \"x\", expected a
// boolean", "invalid value: integer `-1`, expected u32". Integers refuse fractions (1.5 and 1.0),
// negative values for unsigned types and values out of range.
tl::expected<bool, std::string> read_bool(const json& value);
tl::expected<std::string, std::string> read_string(const json& value);
tl::expected<std::uint16_t, std::string> read_u16(const json& value);
tl::expected<std::uint32_t, std::string> read_u32(const json& value);
tl::expected<std::uint64_t, std::string> read_u64(const json& value);
tl::expected<std::int64_t, std::string> read_i64(const json& value);
tl::expected<std::uint8_t, std::string> read_u8(const json& value);

// An object member: absent and null are told apart.
enum class Presence { absent, null, present };
Presence member_presence(const json& object, std::string_view key);

} // namespace qv
