#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::inline core {

// Reading and writing JSON records (the community API's, the modpack's, the launcher's own
// files). Reading is strict: a record is a JSON object, keys match exactly, keys a record does
// not name are skipped, and the first fault makes the whole reply unreadable. Writing gives every
// key of a record, in the record's order, with null for an optional value that is not there.

template <class T> using ValueReader = tl::expected<T, std::string> (*)(const json& value);

// A signed 32-bit integer: fractions (1.5 and 1.0), exponents and values out of range refused.
tl::expected<std::int32_t, std::string> read_i32(const json& value);

// "invalid type: <the value>, expected <expected>", with the value worded as the strict reader
// of core/json words it ("map", "integer `3`", "string \"x\"").
std::string invalid_type_text(const json& value, std::string_view expected);

// Reads the members of one JSON object. After the first fault the reads do nothing more, and
// finish() gives that fault.
class RecordReader {
  public:
    // `name` is the record as messages call it: "struct LoginImage".
    RecordReader(const json& value, std::string_view name);

    // Absent: "missing field `key`".
    template <class T> void required(std::string_view key, T& out, ValueReader<T> read) {
        if (!error_ && find(key) == nullptr) {
            error_ = "missing field `" + std::string(key) + "`";
        }
        take(key, out, read);
    }

    // Absent or null: no value.
    template <class T>
    void optional(std::string_view key, std::optional<T>& out, ValueReader<T> read) {
        const json* member = find(key);
        if (member == nullptr || member->is_null()) {
            return;
        }
        T value{};
        if (take(key, value, read)) {
            out = std::move(value);
        }
    }

    // Absent: `out` keeps its default. Null is read like any value, so the reader refuses it.
    template <class T> void defaulted(std::string_view key, T& out, ValueReader<T> read) {
        take(key, out, read);
    }

    template <class T> tl::expected<T, std::string> finish(T record) const {
        if (error_) {
            return tl::unexpected(*error_);
        }
        return record;
    }

  private:
    // The member, or null when it is absent or a fault came first.
    const json* find(std::string_view key) const;

    template <class T> bool take(std::string_view key, T& out, ValueReader<T> read) {
        const json* member = find(key);
        if (member == nullptr) {
            return false;
        }
        auto value = read(*member);
        if (!value) {
            error_ = std::move(value).error();
            return false;
        }
        out = std::move(*value);
        return true;
    }

    const json& value_;
    std::optional<std::string> error_;
};

template <class T, ValueReader<T> read>
tl::expected<std::vector<T>, std::string> read_list(const json& value) {
    if (!value.is_array()) {
        return tl::unexpected(invalid_type_text(value, "a sequence"));
    }
    std::vector<T> items;
    items.reserve(value.size());
    for (const json& element : value) {
        auto item = read(element);
        if (!item) {
            return tl::unexpected(std::move(item).error());
        }
        items.push_back(std::move(*item));
    }
    return items;
}

// A plain value as is; a record through its own to_json.
template <class T> json record_json(const T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return json(value);
    } else {
        return to_json(value);
    }
}

template <class T> json nullable_json(const std::optional<T>& value) {
    return value ? record_json(*value) : json(nullptr);
}

template <class T> json list_json(const std::vector<T>& items) {
    json array = json::array();
    for (const T& item : items) {
        array.push_back(record_json(item));
    }
    return array;
}

} // namespace qv::core
