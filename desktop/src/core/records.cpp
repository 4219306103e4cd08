#include "core/records.hpp"

#include <limits>

namespace qv::inline core {

std::string invalid_type_text(const json& value, std::string_view expected) {
    // read_i64 refuses every value that is not an integer with "invalid type: <the value>,
    // expected i64"; an integer, which it would take, is worded here the same way.
    std::string text;
    if (value.is_number_integer()) {
        text = "invalid type: integer `" + value.dump() + "`";
    } else {
        text = read_i64(value).error();
        text.erase(text.rfind(", expected"));
    }
    return text + ", expected " + std::string(expected);
}

tl::expected<std::int32_t, std::string> read_i32(const json& value) {
    if (!value.is_number_integer()) {
        return tl::unexpected(invalid_type_text(value, "i32"));
    }
    const auto wide = read_i64(value);
    if (!wide || *wide < std::numeric_limits<std::int32_t>::min() ||
        *wide > std::numeric_limits<std::int32_t>::max()) {
        return tl::unexpected("invalid value: integer `" + value.dump() + "`, expected i32");
    }
    return static_cast<std::int32_t>(*wide);
}

RecordReader::RecordReader(const json& value, std::string_view name) : value_(value) {
    if (!value.is_object()) {
        error_ = invalid_type_text(value, name);
    }
}

const json* RecordReader::find(std::string_view key) const {
    if (error_) {
        return nullptr;
    }
    const auto found = value_.find(key);
    return found == value_.end() ? nullptr : &*found;
}

} // namespace qv::core
