/*
 * Builds the place paths that faults carry, and the lookup that ObjectReader and map use to see
 * repeated keys. A fault starts with an empty place at the value that failed, and each enclosing
 * reader adds its own step in front on the way out. Repeated keys reach the readers through a
 * thread-local pointer that RepeatedKeysInView sets for its lifetime and then restores.
 */
#include "game/document_reader.hpp"

#include "core/records.hpp"

namespace qv::document {

namespace {

// `step` followed by the fault's own place: "libraries" + "[3].name", "[3]" + "name".
ReadFault prefixed(std::string step, ReadFault fault) {
    // Example: under_member("libraries", {"[3].name"}) adds no dot before a bracket, so the place
    // is "libraries[3].name". An empty place leaves the step alone.
    if (!fault.place.empty()) {
        if (!fault.place.starts_with('[')) {
            step += '.';
        }
        step += fault.place;
    }
    fault.place = std::move(step);
    return fault;
}

// Null outside any RepeatedKeysInView; with it null, no key counts as repeated.
thread_local const RepeatedKeys* repeated_in_view = nullptr;

template <class T>
Read<T> scalar(const json& value, tl::expected<T, std::string> (*read)(const json&)) {
    auto result = read(value);
    if (!result) {
        return tl::unexpected(ReadFault{"", std::move(result).error()});
    }
    return std::move(*result);
}

} // namespace

ReadFault under_member(std::string_view key, ReadFault fault) {
    return prefixed(std::string(key), std::move(fault));
}

ReadFault under_index(std::size_t index, ReadFault fault) {
    return prefixed("[" + std::to_string(index) + "]", std::move(fault));
}

ReadFault under_entry(std::string_view name, ReadFault fault) {
    return prefixed("[" + dump_compact(json(name)) + "]", std::move(fault));
}

// The saved pointer is put back by the destructor, so views on one thread must end in reverse
// order.
RepeatedKeysInView::RepeatedKeysInView(const RepeatedKeys& keys) : previous_(repeated_in_view) {
    repeated_in_view = &keys;
}

RepeatedKeysInView::~RepeatedKeysInView() {
    repeated_in_view = previous_;
}

std::span<const json> earlier_values(const json& object, std::string_view key) {
    const auto* members = object.get_ptr<const json::object_t*>();
    if (repeated_in_view == nullptr || members == nullptr) {
        return {};
    }
    // The lookup key is the address of the parsed object's member storage, so only that parsed
    // object matches.
    const auto found_object = repeated_in_view->find(members);
    if (found_object == repeated_in_view->end()) {
        return {};
    }
    const auto found_key = found_object->second.find(key);
    if (found_key == found_object->second.end()) {
        return {};
    }
    return found_key->second;
}

std::string fault_text(const ReadFault& fault) {
    return fault.place.empty() ? fault.message : fault.place + ": " + fault.message;
}

Read<std::string> text(const json& value) {
    return scalar(value, read_string);
}

Read<std::uint64_t> integer(const json& value) {
    return scalar(value, read_u64);
}

Read<bool> boolean(const json& value) {
    return scalar(value, read_bool);
}

ReadFault type_fault(const json& value, std::string_view expected) {
    return ReadFault{"", invalid_type_text(value, expected)};
}

ObjectReader::ObjectReader(const json& value, std::string_view expected) : value_(value) {
    if (!value.is_object()) {
        fault_ = type_fault(value, expected);
    }
}

const json* ObjectReader::find(std::string_view key) {
    if (fault_) {
        return nullptr;
    }
    // Checked before the lookup, because the parsed object holds only the last value and would
    // hide the repeat.
    if (!earlier_values(value_, key).empty()) {
        fault_ = ReadFault{"", "duplicate key " + dump_compact(json(key))};
        return nullptr;
    }
    const auto found = value_.find(key);
    return found == value_.end() ? nullptr : &*found;
}

} // namespace qv::document
