#pragma once

#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/state_registry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::app {

// Answers one call exactly once: resolve with the result, or reject with an error value.
struct Responder {
    std::function<void(json)> resolve;
    std::function<void(json)> reject;
};

// A page's call as the shell delivers it: the command name, one object of camelCase arguments
// and the responder.
struct Call {
    std::string name;
    json args;
    Responder responder;
};

// One call in the hands of its command's row. The row reads its arguments in order, then its
// shared states, and answers unless a read refused the call. The first argument that cannot be
// read rejects the call with a plain text; the reads after it do nothing and give empty values.
class CommandContext {
  public:
    CommandContext(Call call, Shell& app, const StateRegistry& states);

    Shell& app;
    const StateRegistry& states;

    // `read` is a value reader of core/record_reader (a strict scalar reader of core/json, a
    // record's reader...); its fault is told by fault_message.
    template <class Reader> ReadValue<Reader> required(std::string_view key, const Reader& read) {
        if (refused_) {
            return {};
        }
        if (member_presence(call_.args, key) == Presence::absent) {
            refuse_missing(key);
            return {};
        }
        return read_present(key, read).value_or(ReadValue<Reader>{});
    }

    // Absent when the key is missing or holds null.
    template <class Reader>
    std::optional<ReadValue<Reader>> optional(std::string_view key, const Reader& read) {
        if (refused_ || member_presence(call_.args, key) != Presence::present) {
            return std::nullopt;
        }
        return read_present(key, read);
    }

    bool refused() const { return refused_; }

    void answer(json result);
    // A command's own failure goes back as {"kind", "message"}.
    void answer(Result<json> result);

  private:
    template <class Reader>
    std::optional<ReadValue<Reader>> read_present(std::string_view key, const Reader& read) {
        auto value = read_value(read, call_.args.at(key));
        if (!value) {
            refuse_invalid(key, fault_message(value.error()));
            return std::nullopt;
        }
        return std::move(*value);
    }

    void refuse_missing(std::string_view key);
    void refuse_invalid(std::string_view key, std::string_view reason);

    Call call_;
    bool refused_ = false;
};

} // namespace qv::app
