#pragma once

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace qv::document {

// Typed reading of the metadata documents. A fault carries its place, so that a log line points at
// the bad value: "libraries[3].downloads.artifact.size: invalid type: string \"1\", expected u64".
// Objects are read only in their JSON object form. A key given twice is a fault in an object read
// by ObjectReader when the reader names that key; in a map the name keeps its last value.

struct ReadFault {
    std::string place; // "", "libraries[3].name", "objects[\"a/b.png\"].size"
    std::string message;
};

template <class T> using Read = tl::expected<T, ReadFault>;
template <class T> using ValueRead = Read<T> (*)(const json& value);

// The fault moved one level down: under the member `key`, the element `index`, the map entry
// `name`.
ReadFault under_member(std::string_view key, ReadFault fault);
ReadFault under_index(std::size_t index, ReadFault fault);
ReadFault under_entry(std::string_view name, ReadFault fault);

// "place: message", or the message alone at the top of the document.
std::string fault_text(const ReadFault& fault);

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

// The strict scalar readers of core/json.
Read<std::string> text(const json& value);
Read<std::uint64_t> integer(const json& value);
Read<bool> boolean(const json& value);

// The members of one object. `expected` names the object in type faults ("struct Library").
// After the first fault the reads do nothing, and finish() gives that fault. Keys that no read
// names are skipped, even when given twice.
class ObjectReader {
  public:
    ObjectReader(const json& value, std::string_view expected);

    // Absent: a fault.
    template <class T, class Out> void required(std::string_view key, Out& out, ValueRead<T> read) {
        if (const json* member = find(key)) {
            store(key, *member, out, read);
        } else if (!fault_) {
            fault_ = ReadFault{std::string(key), "missing field"};
        }
    }

    // Absent or null: `out` stays as it is (an empty optional).
    template <class T, class Out> void optional(std::string_view key, Out& out, ValueRead<T> read) {
        if (const json* member = find(key); member != nullptr && !member->is_null()) {
            store(key, *member, out, read);
        }
    }

    // Absent: `out` keeps its default. Null goes to `read` like any value and is refused there.
    template <class T, class Out>
    void defaulted(std::string_view key, Out& out, ValueRead<T> read) {
        if (const json* member = find(key)) {
            store(key, *member, out, read);
        }
    }

    template <class T> Read<T> finish(T record) {
        if (fault_) {
            return tl::unexpected(std::move(*fault_));
        }
        return record;
    }

  private:
    // The member, or null when it is absent or a fault came first. A member given twice is a
    // fault.
    const json* find(std::string_view key);

    template <class T, class Out>
    void store(std::string_view key, const json& member, Out& out, ValueRead<T> read) {
        auto value = read(member);
        if (value) {
            out = std::move(*value);
        } else {
            fault_ = under_member(key, std::move(value).error());
        }
    }

    const json& value_;
    std::optional<ReadFault> fault_;
};

// "invalid type: <the value>, expected <expected>".
ReadFault type_fault(const json& value, std::string_view expected);

template <class T, ValueRead<T> read> Read<std::vector<T>> list(const json& value) {
    if (!value.is_array()) {
        return tl::unexpected(type_fault(value, "a sequence"));
    }
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        auto item = read(value[index]);
        if (!item) {
            return tl::unexpected(under_index(index, std::move(item).error()));
        }
        items.push_back(std::move(*item));
    }
    return items;
}

// An object whose keys are free names. A name given twice keeps its last value; the earlier ones
// must read all the same.
template <class T, ValueRead<T> read> Read<std::map<std::string, T>> map(const json& value) {
    if (!value.is_object()) {
        return tl::unexpected(type_fault(value, "a map"));
    }
    std::map<std::string, T> entries;
    for (const auto& [name, member] : value.items()) {
        for (const json& earlier : earlier_values(value, name)) {
            if (auto item = read(earlier); !item) {
                return tl::unexpected(under_entry(name, std::move(item).error()));
            }
        }
        auto item = read(member);
        if (!item) {
            return tl::unexpected(under_entry(name, std::move(item).error()));
        }
        entries.emplace(name, std::move(*item));
    }
    return entries;
}

// One whole document: parsed strictly (one value, white space around it), then read by `read`.
// The error is the parser's text or the fault's.
template <class T>
tl::expected<T, std::string> read_document(std::string_view text, ValueRead<T> read) {
    auto parsed = parse_json_last_wins(text);
    if (!parsed) {
        return tl::unexpected(std::move(parsed).error());
    }
    const RepeatedKeysInView repeated(parsed->repeated_keys);
    auto value = read(parsed->value);
    if (!value) {
        return tl::unexpected(fault_text(value.error()));
    }
    return std::move(*value);
}

} // namespace qv::document
