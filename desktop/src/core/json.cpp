#include "core/json.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv::inline core {

namespace {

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
    return tl::unexpected(invalid_type_text(value, expected));
}

tl::unexpected<std::string> invalid_value(const json& value, std::string_view expected) {
    return tl::unexpected("invalid value: " + unexpected_text(value) + ", expected " +
                          std::string(expected));
}

template <class T>
qv::Expected<T, std::string> read_integer(const json& value, std::string_view name) {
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

// The parser refused the bracket that went past max_json_nesting: it is found again here, with
// its line and column. The text before it is valid JSON, so a bracket in a string is told apart
// by the quotes alone.
std::string nesting_error(std::string_view text) {
    std::size_t depth = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
    bool in_string = false;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '\n') {
            ++line;
            line_start = at + 1;
        } else if (c == '[' || c == '{') {
            if (++depth > max_json_nesting) {
                break;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return "parse error at line " + std::to_string(line) + ", column " +
           std::to_string(at - line_start + 1) + ": nesting deeper than " +
           std::to_string(max_json_nesting) + " levels";
}

// The members of one open object, kept apart until it closes: the object's own table copies
// every member it holds (their keys are const) each time it grows. A key is looked for by a scan
// while the members are few, then through a hash index of their positions.
class PendingMembers {
  public:
    PendingMembers() = default;
    PendingMembers(const PendingMembers&) = delete;
    PendingMembers& operator=(const PendingMembers&) = delete;
    ~PendingMembers() = default;

    // The position of the member named `key`.
    std::optional<std::size_t> find(std::string_view key) const {
        if (positions_.empty()) {
            for (std::size_t position = 0; position < members_.size(); ++position) {
                if (members_[position].first == key) {
                    return position;
                }
            }
            return std::nullopt;
        }
        const auto found = positions_.find(key);
        return found == positions_.end() ? std::nullopt : std::optional(*found);
    }

    json& value_at(std::size_t position) { return members_[position].second; }

    // A new member, null until its value comes; `key` is not among the members yet.
    json& append(std::string key) {
        members_.emplace_back(std::move(key), nullptr);
        if (!positions_.empty()) {
            positions_.insert(members_.size() - 1);
        } else if (members_.size() > scanned_members) {
            for (std::size_t position = 0; position < members_.size(); ++position) {
                positions_.insert(position);
            }
        }
        return members_.back().second;
    }

    // Moves the members, in order, into the closed object; this is empty again for the next one.
    void move_into(json::object_t& object) {
        object.reserve(members_.size());
        for (auto& [key, value] : members_) {
            object.emplace_back(std::move(key), std::move(value));
        }
        members_.clear();
        positions_.clear();
    }

  private:
    static constexpr std::size_t scanned_members = 16;
    using Members = std::vector<std::pair<std::string, json>>;

    // A member's key by its position, or a key being looked for.
    struct KeyOf {
        using is_transparent = void;
        const Members* members;
        std::string_view key(std::size_t position) const { return (*members)[position].first; }
        static std::string_view key(std::string_view key) { return key; }
    };
    struct KeyHash : KeyOf {
        template <class K> std::size_t operator()(const K& k) const {
            return std::hash<std::string_view>{}(key(k));
        }
    };
    struct KeyEqual : KeyOf {
        template <class A, class B> bool operator()(const A& a, const B& b) const {
            return key(a) == key(b);
        }
    };

    Members members_;
    std::unordered_set<std::size_t, KeyHash, KeyEqual> positions_{0, KeyHash{{&members_}},
                                                                  KeyEqual{{&members_}}};
};

// Builds the document from the parser's events. Without `repeated_keys` a key given twice in an
// object is an error; with it, the key keeps its first place and takes its last value, and its
// earlier values go to the repeated keys.
class DocumentBuilder final : public nlohmann::json_sax<json> {
  public:
    DocumentBuilder(json& root, RepeatedKeys* repeated_keys)
        : root_(root), repeated_keys_(repeated_keys) {}

    bool null() override { return place(nullptr); }
    bool boolean(bool value) override { return place(value); }
    bool number_integer(number_integer_t value) override { return place(value); }
    bool number_unsigned(number_unsigned_t value) override { return place(value); }
    bool number_float(number_float_t value, const string_t&) override { return place(value); }
    bool string(string_t& value) override { return place(std::move(value)); }
    bool binary(binary_t& value) override { return place(json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        if (!open(json::object())) {
            return false;
        }
        if (pending_.size() == open_objects_) {
            pending_.emplace_back();
        }
        ++open_objects_;
        return true;
    }

    bool start_array(std::size_t) override { return open(json::array()); }

    bool end_object() override {
        --open_objects_;
        pending_[open_objects_].move_into(*open_.back()->get_ptr<json::object_t*>());
        open_.pop_back();
        return true;
    }

    bool end_array() override {
        open_.pop_back();
        return true;
    }

    bool key(string_t& key) override {
        PendingMembers& members = pending_[open_objects_ - 1];
        const auto earlier = members.find(key);
        if (!earlier) {
            member_ = &members.append(std::move(key));
            return true;
        }
        if (repeated_keys_ == nullptr) {
            error_ = "duplicate key " + dump_compact(json(key));
            return false;
        }
        member_ = &members.value_at(*earlier);
        const auto* object = open_.back()->get_ptr<const json::object_t*>();
        (*repeated_keys_)[object][key].push_back(std::move(*member_));
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& error) override {
        error_ = parse_error_text(error);
        return false;
    }

    // Why the parse stopped.
    std::string error(std::string_view text) && {
        return too_deep_ ? nesting_error(text) : std::move(error_);
    }

  private:
    bool place(json value) {
        placed(std::move(value));
        return true;
    }

    // The new value's home: the root, the end of the open array, or the member last keyed.
    json* placed(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (json& container = *open_.back(); container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool open(json container) {
        if (open_.size() == max_json_nesting) {
            too_deep_ = true;
            return false;
        }
        open_.push_back(placed(std::move(container)));
        return true;
    }

    json& root_;
    RepeatedKeys* repeated_keys_;
    std::vector<json*> open_;            // only the innermost one grows, so the outer pointers hold
    std::deque<PendingMembers> pending_; // one per level of open objects, kept for reuse
    std::size_t open_objects_ = 0;
    json* member_ = nullptr;
    bool too_deep_ = false;
    std::string error_;
};

// The text's one value into `root`; the error text when it does not read.
std::optional<std::string> parse_into(std::string_view text, json& root,
                                      RepeatedKeys* repeated_keys) {
    if (auto mark = byte_order_mark_error(text)) {
        return mark;
    }
    DocumentBuilder builder(root, repeated_keys);
    if (json::sax_parse(text.begin(), text.end(), &builder)) {
        return std::nullopt;
    }
    return std::move(builder).error(text);
}

} // namespace

qv::Expected<LastWinsDocument, std::string> parse_json_last_wins(std::string_view text) {
    LastWinsDocument document;
    if (auto error = parse_into(text, document.value, &document.repeated_keys)) {
        return tl::unexpected(std::move(*error));
    }
    return document;
}

qv::Expected<json, std::string> parse_json_strict(std::string_view text) {
    json value;
    if (auto error = parse_into(text, value, nullptr)) {
        return tl::unexpected(std::move(*error));
    }
    return value;
}

std::string dump_compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_pretty(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

qv::Expected<bool, std::string> read_bool(const json& value) {
    if (!value.is_boolean()) {
        return invalid_type(value, "a boolean");
    }
    return value.get<bool>();
}

qv::Expected<std::string, std::string> read_string(const json& value) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    return value.get<std::string>();
}

qv::Expected<std::uint8_t, std::string> read_u8(const json& value) {
    return read_integer<std::uint8_t>(value, "u8");
}

qv::Expected<json, std::string> read_json_value(const json& value) {
    return value;
}

qv::Expected<std::uint16_t, std::string> read_u16(const json& value) {
    return read_integer<std::uint16_t>(value, "u16");
}

qv::Expected<std::uint32_t, std::string> read_u32(const json& value) {
    return read_integer<std::uint32_t>(value, "u32");
}

qv::Expected<std::uint64_t, std::string> read_u64(const json& value) {
    return read_integer<std::uint64_t>(value, "u64");
}

qv::Expected<std::int32_t, std::string> read_i32(const json& value) {
    return read_integer<std::int32_t>(value, "i32");
}

qv::Expected<std::int64_t, std::string> read_i64(const json& value) {
    return read_integer<std::int64_t>(value, "i64");
}

std::string invalid_type_text(const json& value, std::string_view expected) {
    return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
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

} // namespace qv::inline core
