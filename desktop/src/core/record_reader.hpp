#pragma once

#include "core/expected.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::inline core {

// Strict reading of JSON records, and writing of those that are also written.
//
// A record is a JSON object, declared once as a RecordShape: for each member its key, the member
// and the value reader, with its rule. Required: absent is a fault. Optional: absent or null
// leaves the member empty. Defaulted: absent leaves the member's default, null goes to the value
// reader like any value (and is refused there). Keys that no member names are skipped. The first
// fault ends the reading and carries its place. The same shape writes the record: every member in
// the shape's order, null for an empty optional.
//
// A key given twice is refused by parse_json_strict. A metadata document is parsed with its
// repeated keys kept (read_document_text): a record then refuses a key it reads given twice, and
// a map keeps a name's last value after reading the earlier ones.

struct ReadFault {
    enum class Kind { bad_value, missing_member };

    Kind kind = Kind::bad_value;
    // From the value read down to the fault: "", "libraries[3].name", "objects[\"a/b.png\"].size".
    // A missing member's place ends with its key.
    std::string place;
    // "invalid type: null, expected u64", "duplicate key \"id\""; a missing member's key.
    std::string message;
};

template <class T> using Read = Expected<T, ReadFault>;

// The two wordings of a fault. The community API's replies, the modpack, the launcher's own files
// and the page's arguments give the message alone, a missing member as "missing field `key`". The
// publisher's and Fabric's metadata documents give "place: message" (the message alone at the
// top), a missing member as "place: missing field".
std::string fault_message(const ReadFault& fault);
std::string placed_fault_text(const ReadFault& fault);

// The fault moved one level down: under the member `key`, the element `index`, the map entry
// `name`.
ReadFault under_member(std::string_view key, ReadFault fault);
ReadFault under_index(std::size_t index, ReadFault fault);
ReadFault under_entry(std::string_view name, ReadFault fault);

// "invalid type: <the value>, expected <expected>".
ReadFault type_fault(const json& value, std::string_view expected);

// A value reader is a function of the value: one of this file's readers (a fault), a record's
// reader (a fault) or a strict scalar reader of core/json (a plain text, taken as a fault at the
// value's own place).
template <class Reader>
using ReadValue = typename std::invoke_result_t<const Reader&, const json&>::value_type;

template <class Reader> Read<ReadValue<Reader>> read_value(const Reader& read, const json& value) {
    auto result = read(value);
    if constexpr (std::is_same_v<typename decltype(result)::error_type, ReadFault>) {
        return result;
    } else if (!result) {
        return tl::unexpected(ReadFault{ReadFault::Kind::bad_value, "", std::move(result).error()});
    } else {
        return std::move(*result);
    }
}

// While it lives, the document's repeated keys are known to the readers on this thread.
class RepeatedKeysInView {
  public:
    explicit RepeatedKeysInView(const RepeatedKeys& keys);
    ~RepeatedKeysInView();
    RepeatedKeysInView(const RepeatedKeysInView&) = delete;
    RepeatedKeysInView& operator=(const RepeatedKeysInView&) = delete;

  private:
    const RepeatedKeys* previous_;
};

// The values that `key` had in `object` before its last one; empty when it was given once.
std::span<const json> earlier_values(const json& object, std::string_view key);

// The member `key` of an object; null when it is absent. A key given twice is a fault.
Read<const json*> find_member(const json& object, std::string_view key);

enum class MemberRule { required, optional, defaulted };

template <MemberRule rule, class Record, class Member, class Reader> struct RecordMember {
    std::string_view key;
    Member Record::*member;
    Reader read;
};

template <class Record, class Member, class Reader>
constexpr RecordMember<MemberRule::required, Record, Member, Reader>
required_member(std::string_view key, Member Record::*member, Reader read) {
    return {key, member, read};
}

// The member is a std::optional; `read` gives its value.
template <class Record, class Member, class Reader>
constexpr RecordMember<MemberRule::optional, Record, Member, Reader>
optional_member(std::string_view key, Member Record::*member, Reader read) {
    return {key, member, read};
}

template <class Record, class Member, class Reader>
constexpr RecordMember<MemberRule::defaulted, Record, Member, Reader>
defaulted_member(std::string_view key, Member Record::*member, Reader read) {
    return {key, member, read};
}

template <class Record, class... Members> struct RecordShape {
    std::string_view name; // as type faults call the record: "struct FileRef"
    std::tuple<Members...> members;
};

template <class Record, class... Members>
constexpr RecordShape<Record, Members...> record_shape(std::string_view name, Members... members) {
    return {name, {members...}};
}

// Reads one member into `record`; false, with `fault` set, when it is bad.
template <MemberRule rule, class Record, class Member, class Reader>
bool read_member(const json& object, Record& record,
                 const RecordMember<rule, Record, Member, Reader>& member,
                 std::optional<ReadFault>& fault) {
    auto found = find_member(object, member.key);
    if (!found) {
        fault = std::move(found).error();
        return false;
    }
    const json* value = *found;
    if (value == nullptr) {
        if constexpr (rule == MemberRule::required) {
            fault = ReadFault{ReadFault::Kind::missing_member, std::string(member.key),
                              std::string(member.key)};
            return false;
        }
        return true;
    }
    if constexpr (rule == MemberRule::optional) {
        if (value->is_null()) {
            return true;
        }
    }
    auto read = read_value(member.read, *value);
    if (!read) {
        fault = under_member(member.key, std::move(read).error());
        return false;
    }
    record.*member.member = std::move(*read);
    return true;
}

template <class Record, class... Members>
Read<Record> read_record(const json& value, const RecordShape<Record, Members...>& shape) {
    if (!value.is_object()) {
        return tl::unexpected(type_fault(value, shape.name));
    }
    Record record{};
    std::optional<ReadFault> fault;
    std::apply([&](const auto&... member) { (read_member(value, record, member, fault) && ...); },
               shape.members);
    if (fault) {
        return tl::unexpected(std::move(*fault));
    }
    return record;
}

// The reader of one shape's records, for the lists, maps and members that hold them.
template <const auto& shape> auto read_shaped(const json& value) {
    return read_record(value, shape);
}

// A list, its elements read by `read`.
template <auto read> Read<std::vector<ReadValue<decltype(read)>>> read_list(const json& value) {
    if (!value.is_array()) {
        return tl::unexpected(type_fault(value, "a sequence"));
    }
    std::vector<ReadValue<decltype(read)>> items;
    items.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        auto item = read_value(read, value[index]);
        if (!item) {
            return tl::unexpected(under_index(index, std::move(item).error()));
        }
        items.push_back(std::move(*item));
    }
    return items;
}

// An object whose keys are free names, each value read by `read`. A name given twice keeps its
// last value; the earlier ones must read all the same.
template <auto read>
Read<std::map<std::string, ReadValue<decltype(read)>>> read_map(const json& value) {
    if (!value.is_object()) {
        return tl::unexpected(type_fault(value, "a map"));
    }
    std::map<std::string, ReadValue<decltype(read)>> entries;
    for (const auto& [name, member] : value.items()) {
        for (const json& earlier : earlier_values(value, name)) {
            if (auto item = read_value(read, earlier); !item) {
                return tl::unexpected(under_entry(name, std::move(item).error()));
            }
        }
        auto item = read_value(read, member);
        if (!item) {
            return tl::unexpected(under_entry(name, std::move(item).error()));
        }
        entries.emplace_hint(entries.end(), name, std::move(*item));
    }
    return entries;
}

// One strict JSON text (parse_json_strict) read by `read`; the error is the parser's text or the
// fault's message.
template <class Reader>
qv::Expected<ReadValue<Reader>, std::string> read_strict_text(std::string_view text,
                                                              const Reader& read) {
    auto parsed = parse_json_strict(text);
    if (!parsed) {
        return tl::unexpected(std::move(parsed).error());
    }
    return read_value(read, *parsed).map_error(fault_message);
}

// One metadata document (parse_json_last_wins) read by `read`; the error is the parser's text or
// the placed fault.
template <class Reader>
qv::Expected<ReadValue<Reader>, std::string> read_document_text(std::string_view text,
                                                                const Reader& read) {
    auto parsed = parse_json_last_wins(text);
    if (!parsed) {
        return tl::unexpected(std::move(parsed).error());
    }
    const RepeatedKeysInView repeated(parsed->repeated_keys);
    return read_value(read, parsed->value).map_error(placed_fault_text);
}

// A record among the page's arguments. A value that is not an object is told by its JSON type
// ("invalid type: number, expected struct Settings"); other faults by fault_message.
template <class Record, class... Members>
qv::Expected<Record, std::string>
read_argument_record(const json& value, const RecordShape<Record, Members...>& shape) {
    if (!value.is_object()) {
        return tl::unexpected(std::string("invalid type: ") + value.type_name() + ", expected " +
                              std::string(shape.name));
    }
    return read_record(value, shape).map_error(fault_message);
}

// A value as its record writes it: a text, number or boolean as is, an empty optional as null, a
// list element by element, a record through its to_json.
template <class T> json value_json(const T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return json(value);
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        return value ? value_json(*value) : json(nullptr);
    } else if constexpr (requires {
                             value.begin();
                             value.end();
                         }) {
        json array = json::array();
        for (const auto& item : value) {
            array.push_back(value_json(item));
        }
        return array;
    } else {
        return to_json(value);
    }
}

template <class Record, class... Members>
json write_record(const Record& record, const RecordShape<Record, Members...>& shape) {
    json object = json::object();
    std::apply(
        [&](const auto&... member) {
            (object.emplace(std::string(member.key), value_json(record.*member.member)), ...);
        },
        shape.members);
    return object;
}

} // namespace qv::inline core
