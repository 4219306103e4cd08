/*
 * Holds the non-template parts of the strict record reader: how faults are worded, how a fault's
 * place grows as it moves up out of nested values, and how repeated keys are found. A
 * RepeatedKeysInView publishes a document's repeated keys to its thread. earlier_values looks keys
 * up there, and find_member then refuses a key given twice. Outside such a view, no key counts as
 * repeated.
 */
#include "core/record_reader.hpp"

namespace qv::inline core {

namespace {

// `step` followed by the fault's own place: "libraries" + "[3].name", "[3]" + "name".
ReadFault prefixed(std::string step, ReadFault fault) {
    // An empty place means the fault is at the value itself, so the step alone becomes the place.
    // An index step starting with "[" joins without a dot.
    if (!fault.place.empty()) {
        if (!fault.place.starts_with('[')) {
            step += '.';
        }
        step += fault.place;
    }
    fault.place = std::move(step);
    return fault;
}

// One slot per thread. Each view saves the previous pointer and restores it when it ends, so
// nested views unwind in order.
thread_local const RepeatedKeys* repeated_in_view = nullptr;

} // namespace

std::string fault_message(const ReadFault& fault) {
    if (fault.kind == ReadFault::Kind::missing_member) {
        // For a missing member, the message holds the key: "id" gives "missing field `id`".
        return "missing field `" + fault.message + "`";
    }
    return fault.message;
}

std::string placed_fault_text(const ReadFault& fault) {
    if (fault.kind == ReadFault::Kind::missing_member) {
        // The place already ends with the missing key, as in "libraries[3].name: missing field".
        return fault.place + ": missing field";
    }
    return fault.place.empty() ? fault.message : fault.place + ": " + fault.message;
}

ReadFault under_member(std::string_view key, ReadFault fault) {
    return prefixed(std::string(key), std::move(fault));
}

ReadFault under_index(std::size_t index, ReadFault fault) {
    return prefixed("[" + std::to_string(index) + "]", std::move(fault));
}

ReadFault under_entry(std::string_view name, ReadFault fault) {
    // The name is written as JSON text, quoted and escaped, so a name holding dots or brackets
    // stays one step.
    return prefixed("[" + dump_compact(json(name)) + "]", std::move(fault));
}

ReadFault type_fault(const json& value, std::string_view expected) {
    return ReadFault{ReadFault::Kind::bad_value, "", invalid_type_text(value, expected)};
}

RepeatedKeysInView::RepeatedKeysInView(const RepeatedKeys& keys) : previous_(repeated_in_view) {
    repeated_in_view = &keys;
}

RepeatedKeysInView::~RepeatedKeysInView() {
    repeated_in_view = previous_;
}

std::span<const json> earlier_values(const json& object, std::string_view key) {
    // Repeated keys are looked up by the address of the object's member map, so only the parsed
    // value itself matches, not a copy. A non-object gives null here.
    const auto* members = object.get_ptr<const json::object_t*>();
    if (repeated_in_view == nullptr || members == nullptr) {
        return {};
    }
    const auto found_object = repeated_in_view->find(members);
    if (found_object == repeated_in_view->end()) {
        return {};
    }
    const auto found_key = found_object->second.find(key);
    if (found_key == found_object->second.end()) {
        return {};
    }
    // The span points into the RepeatedKeys, so it is valid only while they live.
    return found_key->second;
}

Read<const json*> find_member(const json& object, std::string_view key) {
    // The fault has an empty place; read_member puts it under the member's key.
    if (!earlier_values(object, key).empty()) {
        return tl::unexpected(
            ReadFault{ReadFault::Kind::bad_value, "", "duplicate key " + dump_compact(json(key))});
    }
    const auto found = object.find(key);
    // Absent gives null. read_member reports that as a missing member for a required rule and
    // skips it otherwise.
    return found == object.end() ? nullptr : &*found;
}

} // namespace qv::inline core
