#include "core/json.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace qv {

namespace {

struct DuplicateKey {
    std::string key;
};

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest reads well alone.
std::string parse_error_text(const json::exception& error) {
    std::string text = error.what();
    if (const auto end = text.find("] "); text.starts_with('[') && end != std::string::npos) {
        text.erase(0, end + 2);
    }
    // The text quotes the last bytes read, which may be invalid UTF-8.
    return decode_utf8_lossy(text);
}

// The way serde shows a float: the shortest digits that read back the same value, never an
// exponent, and always a decimal point ("1.0", "1.5", "100000000000000000000.0").
std::string float_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    std::string out;
    if (mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int point = exponent + 1; // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

void append_hex_escape(std::string& out, unsigned value) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), hex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    out += "\\u{" + digits + "}";
}

// A text in quotes, escaped the way Rust's Debug shows a string.
std::string debug_quoted(std::string_view raw) {
    const std::string text = decode_utf8_lossy(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '\0':
            out += "\\0";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                append_hex_escape(out, byte);
            } else if (byte == 0xC2 && i + 1 < text.size() &&
                       static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                // C1 control characters, U+0080 to U+009F.
                append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
                ++i;
            } else {
                out.push_back(text[i]);
            }
        }
    }
    out += '"';
    return out;
}

std::string unexpected_text(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
        return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    case json::value_t::binary:
        return "byte array";
    case json::value_t::discarded:
        break;
    }
    return "discarded value";
}

tl::unexpected<std::string> invalid_type(const json& value, std::string_view expected) {
    return tl::unexpected("invalid type: " + unexpected_text(value) + ", expected " +
                          std::string(expected));
}

tl::unexpected<std::string> invalid_value(const json& value, std::string_view expected) {
    return tl::unexpected("invalid value: " + unexpected_text(value) + ", expected " +
                          std::string(expected));
}

template <class T>
tl::expected<T, std::string> read_integer(const json& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return invalid_value(value, name);
        }
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (number > 0 && static_cast<std::uint64_t>(number) >
                               static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return invalid_value(value, name);
        }
        return static_cast<T>(number);
    }
    return invalid_type(value, name);
}

// nlohmann skips a byte-order mark silently; strict reading takes the value and white space only.
std::optional<std::string> byte_order_mark_error(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return "parse error at line 1, column 1: byte-order mark before the value";
    }
    return std::nullopt;
}

// Builds the document from the parser's events. A key met again in the same object moves its
// earlier value into the repeated keys and takes the new one in its place.
class LastWinsBuilder final : public nlohmann::json_sax<json> {
  public:
    explicit LastWinsBuilder(LastWinsDocument& document) : document_(document) {}

    bool null() override { return place(nullptr); }
    bool boolean(bool value) override { return place(value); }
    bool number_integer(number_integer_t value) override { return place(value); }
    bool number_unsigned(number_unsigned_t value) override { return place(value); }
    bool number_float(number_float_t value, const string_t&) override { return place(value); }
    bool string(string_t& value) override { return place(std::move(value)); }
    bool binary(binary_t& value) override { return place(json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        auto& members = *open_.back()->get_ptr<json::object_t*>();
        if (const auto found = members.find(key); found != members.end()) {
            document_.repeated_keys[&members][key].push_back(std::move(found->second));
            member_ = &found->second;
        } else {
            member_ = &members[std::move(key)];
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& error) override {
        error_ = parse_error_text(error);
        return false;
    }

    std::string error() && { return std::move(error_); }

  private:
    bool place(json value) {
        placed(std::move(value));
        return true;
    }

    // The new value's home: the root, the end of the open array, or the member last keyed.
    json* placed(json value) {
        if (open_.empty()) {
            document_.value = std::move(value);
            return &document_.value;
        }
        if (json& container = *open_.back(); container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool open(json container) {
        open_.push_back(placed(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    LastWinsDocument& document_;
    std::vector<json*> open_; // only the innermost one grows, so the outer pointers hold
    json* member_ = nullptr;
    std::string error_;
};

} // namespace

tl::expected<LastWinsDocument, std::string> parse_json_last_wins(std::string_view text) {
    if (auto mark = byte_order_mark_error(text)) {
        return tl::unexpected(std::move(*mark));
    }
    LastWinsDocument document;
    LastWinsBuilder builder(document);
    if (!json::sax_parse(text.begin(), text.end(), &builder)) {
        return tl::unexpected(std::move(builder).error());
    }
    return document;
}

tl::expected<json, std::string> parse_json_strict(std::string_view text) {
    if (auto mark = byte_order_mark_error(text)) {
        return tl::unexpected(std::move(*mark));
    }
    std::vector<std::set<std::string, std::less<>>> open_objects;
    const json::parser_callback_t track_keys = [&open_objects](int, json::parse_event_t event,
                                                               json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            open_objects.pop_back();
            break;
        case json::parse_event_t::key:
            if (!open_objects.back().insert(parsed.get<std::string>()).second) {
                throw DuplicateKey{parsed.get<std::string>()};
            }
            break;
        default:
            break;
        }
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), track_keys);
    } catch (const DuplicateKey& duplicate) {
        return tl::unexpected("duplicate key " + json(duplicate.key).dump());
    } catch (const json::exception& error) {
        return tl::unexpected(parse_error_text(error));
    }
}

std::string dump_compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_pretty(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

tl::expected<bool, std::string> read_bool(const json& value) {
    if (!value.is_boolean()) {
        return invalid_type(value, "a boolean");
    }
    return value.get<bool>();
}

tl::expected<std::string, std::string> read_string(const json& value) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    return value.get<std::string>();
}

tl::expected<std::uint8_t, std::string> read_u8(const json& value) {
    return read_integer<std::uint8_t>(value, "u8");
}

tl::expected<std::uint16_t, std::string> read_u16(const json& value) {
    return read_integer<std::uint16_t>(value, "u16");
}

tl::expected<std::uint32_t, std::string> read_u32(const json& value) {
    return read_integer<std::uint32_t>(value, "u32");
}

tl::expected<std::uint64_t, std::string> read_u64(const json& value) {
    return read_integer<std::uint64_t>(value, "u64");
}

tl::expected<std::int64_t, std::string> read_i64(const json& value) {
    return read_integer<std::int64_t>(value, "i64");
}

Presence member_presence(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return Presence::absent;
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        return Presence::absent;
    }
    return found->is_null() ? Presence::null : Presence::present;
}

} // namespace qv
