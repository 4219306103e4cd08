#pragma once

#include "app/command_call.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::inline core {
class Shell;
} // namespace qv::inline core

namespace qv::app {

// A command's name or an argument's key, as a template argument.
template <std::size_t N> struct FixedText {
    char chars[N]{};

    consteval FixedText(const char (&text)[N]) { std::copy_n(text, N, chars); }

    constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Synchronous commands answer before the dispatcher returns; asynchronous ones run on a task.
enum class Form { sync, async };

// The shared states a command's handler receives, in its parameter order.
template <class... Types> struct States {};

// An argument's key in the call's JSON object, the JSON its reader takes in the page's TypeScript
// words ("boolean", "string", "number", "string[]", "number[]", "object" for a record, "unknown"
// for any value), whether the call may leave it out, and whether its reader takes a given value
// (a record's fields are known only to its reader).
struct ArgumentKey {
    std::string_view key;
    std::string_view type;
    bool optional;
    bool (*reads)(const json& value);
};

namespace command_row_detail {

template <class T> struct IsList : std::false_type {};
template <class T> struct IsList<std::vector<T>> : std::true_type {};

// The JSON a reader takes, from the value it reads.
template <class Value> consteval std::string_view json_type() {
    if constexpr (std::is_same_v<Value, bool>) {
        return "boolean";
    } else if constexpr (std::is_same_v<Value, std::string>) {
        return "string";
    } else if constexpr (std::is_arithmetic_v<Value>) {
        return "number";
    } else if constexpr (std::is_same_v<Value, json>) {
        return "unknown";
    } else if constexpr (IsList<Value>::value) {
        constexpr std::string_view item = json_type<typename Value::value_type>();
        static_assert(item == "string" || item == "number", "a list of strings or numbers");
        return item == "string" ? "string[]" : "number[]";
    } else {
        static_assert(std::is_class_v<Value>, "an argument reads as a JSON type");
        return "object";
    }
}

template <auto Reader>
inline constexpr std::string_view reader_type = json_type<ReadValue<decltype(Reader)>>();

template <auto Reader> bool reader_takes(const json& value) {
    return read_value(Reader, value).has_value();
}

} // namespace command_row_detail

// An argument the call must carry under `Key`, converted by `Reader`.
template <FixedText Key, auto Reader> struct Arg {
    static constexpr ArgumentKey argument{Key.view(), command_row_detail::reader_type<Reader>,
                                          false, &command_row_detail::reader_takes<Reader>};

    static auto read(CommandContext& call) { return call.required(Key.view(), Reader); }
};

// An argument the call may leave out or set to null; the handler receives an std::optional.
template <FixedText Key, auto Reader> struct OptionalArg {
    static constexpr ArgumentKey argument{Key.view(), command_row_detail::reader_type<Reader>, true,
                                          &command_row_detail::reader_takes<Reader>};

    static auto read(CommandContext& call) { return call.optional(Key.view(), Reader); }
};

// One command: its name, its form, the function that serves a call and the arguments that call is
// read for, in reading order.
struct CommandRow {
    std::string_view name;
    Form form;
    void (*serve)(CommandContext& call);
    std::span<const ArgumentKey> arguments;
};

namespace command_row_detail {

// The registry names a missing state in its fatal message as the source spells its type
// ("AuthConfig"): the compiler's own spelling, without the namespaces.
template <class T> consteval std::string_view unqualified_type_name() {
    const std::string_view signature = __PRETTY_FUNCTION__;
    const std::string_view marker = "T = ";
    std::string_view name = signature.substr(signature.find(marker) + marker.size());
    name = name.substr(0, name.find_first_of(";]"));
    const std::size_t last_scope = name.rfind("::");
    return last_scope == std::string_view::npos ? name : name.substr(last_scope + 2);
}

template <class T> struct IsStates : std::false_type {};
template <class... Types> struct IsStates<States<Types...>> : std::true_type {};

template <class Function> struct Signature;
template <class Result, class... Params> struct Signature<Result (*)(Params...)> {
    using Parameters = std::tuple<Params...>;
};

template <class Parameters> struct StartsWithShell : std::false_type {};
template <class... Rest> struct StartsWithShell<std::tuple<Shell&, Rest...>> : std::true_type {};

// An argument reaches its parameter as it was read (a text may be viewed): a bool never turns
// into a number, nor a number into another, when two arguments are listed out of order.
template <class Value, class Param>
constexpr bool passes_as_read = std::is_same_v<std::remove_cvref_t<Param>, Value> ||
                                (std::is_same_v<Value, std::string> &&
                                 std::is_same_v<std::remove_cvref_t<Param>, std::string_view>);

template <class Values, class Parameters, std::size_t First, std::size_t... I>
constexpr bool arguments_pass_as_read(std::index_sequence<I...>) {
    return (passes_as_read<std::tuple_element_t<I, Values>,
                           std::tuple_element_t<First + I, Parameters>> &&
            ...);
}

template <auto Handler, class StateList, class... Args> struct Serve;

template <auto Handler, class... StateTypes, class... Args>
struct Serve<Handler, States<StateTypes...>, Args...> {
    static_assert((!IsStates<Args>::value && ...), "a command's States come before its arguments");

    using Parameters = typename Signature<decltype(Handler)>::Parameters;
    using Values = std::tuple<decltype(Args::read(std::declval<CommandContext&>()))...>;
    static constexpr bool takes_shell = StartsWithShell<Parameters>::value;
    static constexpr std::size_t first_argument = takes_shell + sizeof...(StateTypes);
    static constexpr std::array<ArgumentKey, sizeof...(Args)> arguments{Args::argument...};
    static_assert(std::tuple_size_v<Parameters> == first_argument + sizeof...(Args),
                  "the handler takes (Shell&)?, its States, then its arguments");
    static_assert(arguments_pass_as_read<Values, Parameters, first_argument>(
                      std::index_sequence_for<Args...>{}),
                  "the arguments are listed in the handler's parameter order, with its types");

    static void serve(CommandContext& call) {
        // Braced initialisation reads the arguments in order: the first refusal answers the call.
        Values values{Args::read(call)...};
        if (call.refused()) {
            return;
        }
        std::apply(
            [&call](auto&&... value) {
                if constexpr (takes_shell) {
                    call.answer(Handler(call.app, state<StateTypes>(call)..., std::move(value)...));
                } else {
                    call.answer(Handler(state<StateTypes>(call)..., std::move(value)...));
                }
            },
            std::move(values));
    }

    template <class T> static T& state(CommandContext& call) {
        return call.states.get<T>(unqualified_type_name<T>());
    }
};

template <auto Handler, class... Parts> struct ServeParts {
    using type = Serve<Handler, States<>, Parts...>;
};

template <auto Handler, class... StateTypes, class... Args>
struct ServeParts<Handler, States<StateTypes...>, Args...> {
    using type = Serve<Handler, States<StateTypes...>, Args...>;
};

} // namespace command_row_detail

// One line of a command table: the name, the form, the handler, then optionally its States<…>,
// then its arguments (Arg / OptionalArg) in the handler's parameter order. A call's arguments are
// read in that order, the first that cannot be read refusing the call; then the handler receives
// the shell (when its first parameter takes one), its states and its arguments, and its json or
// Result<json> answers the call.
template <FixedText Name, Form form, auto Handler, class... Parts>
inline constexpr CommandRow command{
    Name.view(), form, &command_row_detail::ServeParts<Handler, Parts...>::type::serve,
    command_row_detail::ServeParts<Handler, Parts...>::type::arguments};

// True when no two rows share a name (a second row would never be reached).
constexpr bool names_are_unique(std::span<const CommandRow> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[i].name == rows[j].name) {
                return false;
            }
        }
    }
    return true;
}

} // namespace qv::app
