/*
 * Checks that the commands the page declares in its TypeScript `Commands` interface match the
 * native dispatcher's table from command_rows(). They must have the same names, the same argument
 * keys and optionality, and the same JSON types, and for record arguments each reader must take
 * and refuse the same field values the page's types allow. TypeScriptReader splits TypeScript into
 * tokens and parses strictly. PageCommandMap reads the Commands interface into keys and type
 * tokens, and PageRecords reads the exported aliases and interfaces of the records folder to name
 * JSON types and build sample values and field variants. Each reader keeps its first parse failure
 * as error(), which every test asserts empty before comparing.
 */
#include "app/command_row.hpp"
#include "app/dispatcher.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {
namespace {

// Commands the page already calls whose native side comes later. Each one leaves this list when
// its row joins the dispatcher's table.
const std::set<std::string> commands_still_to_come = {};

// A command's argument keys, each with whether the call may leave it out.
using ArgumentKeys = std::map<std::string, bool, std::less<>>;
using CommandArguments = std::map<std::string, ArgumentKeys, std::less<>>;
// A command's argument keys, each with the JSON its value must be: "boolean", "string",
// "number", "string[]", "number[]", "object" or "unknown" (ArgumentKey::type).
using ArgumentTypes = std::map<std::string, std::string, std::less<>>;
using CommandArgumentTypes = std::map<std::string, ArgumentTypes, std::less<>>;
// A type of the page as its tokens.
using TypeTokens = std::vector<std::string>;

// True for a letter, an underscore or a dollar sign; the cast to unsigned char keeps std::isalpha
// defined for bytes above 127.
bool starts_name(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// split also uses this to extend tokens that start with a digit, so a number followed by letters,
// such as "12px", stays one token.
bool continues_name(char c) {
    return starts_name(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A file that does not open is reported as a failed expectation with its path, and the text is
// then empty, which PageCommandMap reports as a missing Commands interface.
std::string file_text(const char* path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// TypeScript read token by token, so that the way it is laid out on lines does not matter, and
// strictly: what cannot be read is an error, never skipped.
class TypeScriptReader {
  public:
    // Empty when the whole text was read.
    const std::string& error() const { return error_; }

  protected:
    // The whole text is split at construction; subclasses then parse from next_ = 0 through
    // read_all in their own constructors.
    explicit TypeScriptReader(std::string_view text) { split(text); }

    // Every token in order; read_type returns slices of it and fail quotes the one at next_.
    std::vector<std::string> tokens_;
    // Index of the first token not yet read; it equals tokens_.size() once everything is consumed.
    std::size_t next_ = 0;
    // Set only by read_all when a parse throws.
    std::string error_;

    // Names, quoted texts, numbers, "=>" and single characters; spaces and comments go.
    void split(std::string_view text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (std::isspace(static_cast<unsigned char>(c)) != 0) {
                ++at;
                continue;
            }
            // A line comment runs to the next newline, or to the end when there is none; the
            // newline itself is then skipped as space.
            if (text.substr(at, 2) == "//") {
                at = std::min(text.find('\n', at), text.size());
                continue;
            }
            if (text.substr(at, 2) == "/*") {
                const std::size_t end = text.find("*/", at + 2);
                at = end == std::string_view::npos ? text.size() : end + 2;
                continue;
            }
            std::size_t length = 1;
            if (starts_name(c) || std::isdigit(static_cast<unsigned char>(c)) != 0) {
                while (at + length < text.size() && continues_name(text[at + length])) {
                    ++length;
                }
            } else if (c == '"' || c == '\'' || c == '`') {
                while (at + length < text.size() && text[at + length] != c) {
                    length += text[at + length] == '\\' ? 2 : 1;
                }
                // Adds the closing quote. For `"ab"` at 0 the loop stops at length 3 on the quote
                // and this makes 4. Without a closing quote, or with a trailing backslash, the
                // length is clamped to what is left.
                length = std::min(length + 1, text.size() - at);
            } else if (text.substr(at, 2) == "=>") {
                length = 2;
            }
            tokens_.emplace_back(text.substr(at, length));
            at += length;
        }
    }

    // Builds a message such as `expected ":", found "string" (token 12)`; read_all turns the throw
    // into error().
    [[noreturn]] void fail(const std::string& what) const {
        const std::string found = next_ < tokens_.size() ? "\"" + tokens_[next_] + "\"" : "the end";
        throw std::runtime_error(what + ", found " + found + " (token " + std::to_string(next_) +
                                 ")");
    }

    // Consumes only on an exact match; on false next_ is unchanged, so callers can try another
    // token.
    bool accept(std::string_view token) {
        if (next_ < tokens_.size() && tokens_[next_] == token) {
            ++next_;
            return true;
        }
        return false;
    }

    void expect(std::string_view token) {
        if (!accept(token)) {
            fail("expected \"" + std::string(token) + "\"");
        }
    }

    // The token must start like a name, so a number token is refused, while a keyword such as
    // `export` still passes.
    std::string name(std::string_view what) {
        if (next_ >= tokens_.size() || !starts_name(tokens_[next_].front())) {
            fail("expected " + std::string(what));
        }
        return tokens_[next_++];
    }

    // A type runs to the first ";", "," or "}" outside its own brackets.
    TypeTokens read_type() {
        // All four bracket kinds count toward one depth, so the "," inside `Record<string, never>`
        // or the ";" inside `{ a: number; }` stays in the type. In `Map<string, { a: [number,
        // string] }>;` the depth reaches 3 and the loop stops only at the ";" after the last ">".
        const std::size_t start = next_;
        int depth = 0;
        for (; next_ < tokens_.size(); ++next_) {
            const std::string& token = tokens_[next_];
            if (depth == 0 && (token == ";" || token == "," || token == "}")) {
                break;
            }
            if (token == "(" || token == "[" || token == "{" || token == "<") {
                ++depth;
            } else if (token == ")" || token == "]" || token == "}" || token == ">") {
                --depth;
            }
            // A closing bracket the type did not open, such as the ")" of an enclosing call, is an
            // error rather than the end of the type.
            if (depth < 0) {
                fail("unbalanced brackets in a type");
            }
        }
        // An empty type, or one that runs to the end without ";", "," or "}", fails; otherwise
        // next_ is left on that terminator for the caller to accept.
        if (next_ == start || next_ == tokens_.size()) {
            fail("expected a type");
        }
        return {tokens_.begin() + static_cast<std::ptrdiff_t>(start),
                tokens_.begin() + static_cast<std::ptrdiff_t>(next_)};
    }

    // Runs `read`, keeping the text of what it could not read.
    template <class Read> void read_all(Read read) {
        // Only std::runtime_error is caught, which is what fail throws. Parsing stops at the first
        // failure, and whatever was stored before it stays in the subclass's maps.
        try {
            read();
        } catch (const std::runtime_error& failure) {
            error_ = failure.what();
        }
    }
};

// The page's `export interface Commands { … }`. Each member is `name: { args: ARGS; result: TYPE
// }`, ARGS being `Record<string, never>` or an object type of `key: TYPE` and `key?: TYPE` members.
class PageCommandMap : public TypeScriptReader {
  public:
    // Parse errors never leave the constructor; callers check error() before trusting commands()
    // or types().
    explicit PageCommandMap(std::string_view text) : TypeScriptReader(text) {
        read_all([this] { read_map(); });
    }

    const CommandArguments& commands() const { return commands_; }
    // Each argument's type as the page writes it.
    const std::map<std::string, std::map<std::string, TypeTokens>>& types() const { return types_; }

  private:
    // Each command mapped to its argument keys and whether each key is optional.
    CommandArguments commands_;
    // Holds the same commands as commands_, each key mapped to its type tokens as written.
    std::map<std::string, std::map<std::string, TypeTokens>> types_;

    // Fills `types` with each key's tokens. Only `Record<string, never>` is accepted as a Record,
    // and it gives no keys; `Record<string, unknown>` fails at the expect. Object members may end
    // with ";", "," or nothing before the "}".
    ArgumentKeys read_arguments(std::map<std::string, TypeTokens>& types) {
        ArgumentKeys keys;
        if (accept("Record")) {
            for (const std::string_view token : {"<", "string", ",", "never", ">"}) {
                expect(token);
            }
            return keys;
        }
        expect("{");
        while (!accept("}")) {
            std::string key = name("an argument key");
            // The "?" decides optionality, which json_type later needs to judge a trailing `|
            // null`.
            const bool optional = accept("?");
            expect(":");
            types[key] = read_type();
            // A repeated key fails the whole map rather than keeping either type.
            if (!keys.emplace(key, optional).second) {
                fail("argument " + key + " given twice");
            }
            if (!accept(";")) {
                accept(",");
            }
        }
        return keys;
    }

    // Finds the first `export interface Commands {` anywhere in the tokens, so imports before it
    // are passed over; an `export type Commands = …` form is never found and fails.
    void read_map() {
        const std::vector<std::string> opening = {"export", "interface", "Commands", "{"};
        const auto found =
            std::search(tokens_.begin(), tokens_.end(), opening.begin(), opening.end());
        if (found == tokens_.end()) {
            fail("no \"export interface Commands {\"");
        }
        // Moves past the "{" of the opening.
        next_ = static_cast<std::size_t>(std::distance(tokens_.begin(), found)) + opening.size();
        while (!accept("}")) {
            // At the end of the tokens this fails, so an interface without its closing "}" is an
            // error.
            std::string command = name("a command name or the map's \"}\"");
            expect(":");
            expect("{");
            expect("args");
            expect(":");
            std::map<std::string, TypeTokens> types;
            ArgumentKeys keys = read_arguments(types);
            // The ";" after args is required, while those after the result and after the member
            // are optional.
            expect(";");
            expect("result");
            expect(":");
            // The result type is read only to move past it; its tokens are not kept.
            read_type();
            accept(";");
            expect("}");
            accept(";");
            // A repeated command fails; its types are stored only after this check.
            if (!commands_.emplace(command, std::move(keys)).second) {
                fail("command " + command + " given twice");
            }
            types_[command] = std::move(types);
        }
    }
};

// The page's records (`export type NAME = TYPE;` and `export interface NAME { … }`), to tell the
// JSON a type of the page stands for, in the words of ArgumentKey::type.
class PageRecords : public TypeScriptReader {
  public:
    // Reads every exported alias and interface; error() tells whether the text parsed.
    explicit PageRecords(std::string_view text) : TypeScriptReader(text) {
        read_all([this] { read_records(); });
    }

    // "boolean", "string", "number", "string[]", "number[]", "object", or why it is none of them.
    // A union's members must all be the same; `| null` may only end an optional argument's type.
    std::string json_type(const TypeTokens& type, bool optional) const {
        // Only a trailing `| null` is recognised. `Audience | null` that is optional is judged as
        // `Audience` and gives "string"; the same type on a required key gives the null message.
        TypeTokens members = type;
        if (members.size() >= 2 && members.end()[-2] == "|" && members.back() == "null") {
            if (!optional) {
                return "a required argument that may be null";
            }
            members.resize(members.size() - 2);
        }
        // Each "|"-separated member is named by member_type, and the names go into a set. `"all" |
        // "staff"` gives {"string"} and so one word, while `string | number` gives two and the
        // union message. A member_type failure text counts as a kind too, so a lone unreadable
        // member comes back as that text.
        std::set<std::string> kinds;
        for (auto start = members.begin(); start != members.end();) {
            const auto end = std::find(start, members.end(), "|");
            kinds.insert(member_type(TypeTokens(start, end)));
            start = end == members.end() ? end : end + 1;
        }
        return kinds.size() == 1 ? *kinds.begin() : "a union of several types";
    }

    // A value of the page's `type`: the first member of a union, the first text of a union of
    // texts, 1 for a number, a list of one item, an object with every member of an interface.
    json sample(const TypeTokens& type) const {
        // Only the part before the first "|" is sampled, so `"auto" | "manual"` gives "auto" and
        // `Inner | null` gives Inner's sample.
        const TypeTokens first(type.begin(), std::find(type.begin(), type.end(), "|"));
        if (first.size() == 1) {
            const std::string& only = first.front();
            if (only == "boolean") {
                return true;
            }
            if (only == "string") {
                return "a";
            }
            if (only == "number") {
                return 1;
            }
            // A quoted literal becomes its text without the quotes.
            if (only.front() == '"') {
                return only.substr(1, only.size() - 2);
            }
            // Aliases are followed, and an interface becomes an object holding a sample of every
            // member, optional ones included.
            if (const auto alias = aliases_.find(only); alias != aliases_.end()) {
                return sample(alias->second);
            }
            if (const auto record = interfaces_.find(only); record != interfaces_.end()) {
                json object = json::object();
                for (const auto& [member, member_type] : record->second) {
                    object[member] = sample(member_type);
                }
                return object;
            }
        }
        // A list type gives a list of one sampled item, so `Inner[]` becomes [sample of Inner].
        if (first.size() >= 3 && first.end()[-2] == "[" && first.back() == "]") {
            return json::array({sample(TypeTokens(first.begin(), first.end() - 2))});
        }
        // `RECORD["member"]` is sampled as that member's own type.
        if (first.size() == 4 && first[1] == "[" && first[2].front() == '"' && first[3] == "]") {
            if (const auto record = interfaces_.find(first[0]); record != interfaces_.end()) {
                const std::string member = first[2].substr(1, first[2].size() - 2);
                if (const auto found = record->second.find(member); found != record->second.end()) {
                    return sample(found->second);
                }
            }
        }
        // This throw is not caught by read_all, since sample runs after construction; it reaches
        // the calling test.
        throw std::runtime_error("no sample of a type the test cannot read: " +
                                 testing::PrintToString(type));
    }

    // A value of the page's `type` once changed at one place. `taken` tells whether a reader
    // that agrees with the page takes it.
    struct Variant {
        // The changed field's JSON pointer with what was done to it, or empty for the unchanged
        // sample.
        std::string place;
        json value;
        // True when a reader that agrees with the page must accept this value.
        bool taken;
    };

    // The page's value of an interface `type`, then, for each of its fields down through the
    // interfaces and lists of interfaces they hold, that value with the field of another JSON
    // type (to be refused) and, when the page lets it be null, with the field null (to be taken).
    std::vector<Variant> field_variants(const TypeTokens& type) const {
        // The unchanged sample comes first and must be taken. For the Outer of the test below, the
        // variants then follow member-name order: /inner, /inner/mode, /inner/size, /list,
        // /list/0/mode, /list/0/size, /name, and /note of another type and null.
        const json whole = sample(type);
        std::vector<Variant> variants = {{"", whole, true}};
        // Only a type that names an interface has fields to vary; any other type yields just the
        // sample.
        if (const std::string* record = record_named(type)) {
            add_field_variants(*record, whole, json::json_pointer(), variants);
        }
        return variants;
    }

  private:
    // Alias name to its type tokens; a later export of the same name replaces an earlier one.
    std::map<std::string, TypeTokens, std::less<>> aliases_;
    // Interface name to its members' types; whether a member was marked "?" is not kept.
    std::map<std::string, std::map<std::string, TypeTokens>, std::less<>> interfaces_;

    // The interface a type names (an alias followed), without a trailing `| null`.
    const std::string* record_named(TypeTokens type) const {
        // The tokens are taken by value so a trailing `| null` can be dropped. Aliases are
        // followed until one name remains, and a list such as `Inner[]` gives nullptr. The pointer
        // is to the map's own key, so it lives as long as this object.
        if (type.size() >= 2 && type.end()[-2] == "|" && type.back() == "null") {
            type.resize(type.size() - 2);
        }
        if (type.size() != 1) {
            return nullptr;
        }
        if (const auto alias = aliases_.find(type.front()); alias != aliases_.end()) {
            return record_named(alias->second);
        }
        const auto record = interfaces_.find(type.front());
        return record == interfaces_.end() ? nullptr : &record->first;
    }

    // A value of another JSON type than `value`'s.
    static json other_type(const json& value) {
        // A number becomes the text "1", a text becomes the number 1, and anything else (boolean,
        // object, list or null) becomes the text "a".
        if (value.is_number()) {
            return "1";
        }
        if (value.is_string()) {
            return 1;
        }
        return "a";
    }

    void add_field_variants(const std::string& record, const json& whole,
                            const json::json_pointer& at, std::vector<Variant>& variants) const {
        // Each variant starts from a fresh copy of `whole`, so it differs from the sample in one
        // field only. `at` points to the record within `whole`, so nested fields get paths such as
        // /inner/size.
        for (const auto& [member, type] : interfaces_.find(record)->second) {
            const json::json_pointer field = at / member;
            json changed = whole;
            changed[field] = other_type(whole[field]);
            variants.push_back({field.to_string() + " of another type", changed, false});
            // Only a field typed with a trailing `| null` gets a null variant, expected taken; a
            // member marked "?" gets none.
            if (type.size() >= 2 && type.end()[-2] == "|" && type.back() == "null") {
                changed[field] = nullptr;
                variants.push_back({field.to_string() + " null", changed, true});
            }
            if (const std::string* nested = record_named(type)) {
                add_field_variants(*nested, whole, field, variants);
            } else if (type.size() >= 3 && type.end()[-2] == "[" && type.back() == "]") {
                if (const std::string* item =
                        record_named(TypeTokens(type.begin(), type.end() - 2))) {
                    add_field_variants(*item, whole, field / std::size_t{0}, variants);
                }
            }
        }
    }

    std::string member_type(const TypeTokens& type) const {
        // Names one union member in the table's words, or returns a message for a type it cannot
        // read. An alias is judged as required, so an alias ending in `| null` yields the
        // required-null message.
        if (type.size() == 1) {
            const std::string& only = type.front();
            if (only == "boolean" || only == "string" || only == "number") {
                return only;
            }
            // A quoted literal is a string whatever its text.
            if (only.front() == '"') {
                return "string";
            }
            if (const auto alias = aliases_.find(only); alias != aliases_.end()) {
                return json_type(alias->second, false);
            }
            if (interfaces_.contains(only)) {
                return "object";
            }
        }
        if (type.size() >= 3 && type.end()[-2] == "[" && type.back() == "]") {
            // The item is judged first and "[]" appended, so `Pack[]` gives "object[]", and an
            // unreadable item gives its message followed by "[]".
            const std::string item = member_type(TypeTokens(type.begin(), type.end() - 2));
            return item + "[]";
        }
        // RECORD["member"]: the member's type.
        if (type.size() == 4 && type[1] == "[" && type[2].front() == '"' && type[3] == "]") {
            if (const auto record = interfaces_.find(type[0]); record != interfaces_.end()) {
                const std::string member = type[2].substr(1, type[2].size() - 2);
                if (const auto found = record->second.find(member); found != record->second.end()) {
                    return json_type(found->second, false);
                }
            }
        }
        // Joins the tokens without spaces, so {"Absent"} gives "a type the test cannot read:
        // Absent".
        std::string text;
        for (const std::string& token : type) {
            text += token;
        }
        return "a type the test cannot read: " + text;
    }

    void read_records() {
        // Acts only at an `export` followed by `type` or `interface`; every other token, imports
        // included, is stepped over one at a time.
        while (next_ < tokens_.size()) {
            if (!accept("export")) {
                ++next_;
                continue;
            }
            if (accept("type")) {
                std::string alias = name("a type's name");
                expect("=");
                aliases_[alias] = read_type();
            } else if (accept("interface")) {
                std::string record = name("an interface's name");
                expect("{");
                // A second interface of the same name adds its members into the same map.
                std::map<std::string, TypeTokens>& members = interfaces_[record];
                while (!accept("}")) {
                    std::string member = name("a member's name");
                    accept("?");
                    expect(":");
                    members[member] = read_type();
                    if (!accept(";")) {
                        accept(",");
                    }
                }
            }
        }
    }
};

// Joins every .ts file directly inside the folder, each followed by a newline, in the directory
// iterator's order; subfolders are not entered.
std::string folder_text(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".ts") {
            text += file_text(entry.path().c_str()) + "\n";
        }
    }
    return text;
}

// Builds the table's side in the same shape as PageCommandMap::commands(). A repeated row name
// merges into one entry, and emplace keeps the first entry for a repeated key.
CommandArguments native_commands() {
    CommandArguments commands;
    for (const CommandRow& row : command_rows()) {
        ArgumentKeys& keys = commands[std::string(row.name)];
        for (const ArgumentKey& argument : row.arguments) {
            keys.emplace(argument.key, argument.optional);
        }
    }
    return commands;
}

// Like native_commands, but each key is mapped to the table's JSON type word.
CommandArgumentTypes native_argument_types() {
    CommandArgumentTypes commands;
    for (const CommandRow& row : command_rows()) {
        ArgumentTypes& types = commands[std::string(row.name)];
        for (const ArgumentKey& argument : row.arguments) {
            types.emplace(argument.key, argument.type);
        }
    }
    return commands;
}

std::set<std::string> names_of(const CommandArguments& commands) {
    std::set<std::string> names;
    std::ranges::transform(commands, std::inserter(names, names.end()),
                           [](const auto& command) { return command.first; });
    return names;
}

TEST(CommandMap, TheNativeTableAndThePageMapNameTheSameCommandsWithTheSameArguments) {
    // The records folder sits next to this file, as read below.
    const PageCommandMap page_map(file_text(QUORVEL_COMMAND_MAP));
    ASSERT_EQ(page_map.error(), "");
    const CommandArguments& page = page_map.commands();
    const CommandArguments native = native_commands();
    const std::set<std::string> page_names = names_of(page);
    const std::set<std::string> native_names = names_of(native);

    // Every command in the native table must appear on the page.
    std::set<std::string> unknown_to_page;
    std::ranges::set_difference(native_names, page_names,
                                std::inserter(unknown_to_page, unknown_to_page.end()));
    EXPECT_THAT(unknown_to_page, testing::IsEmpty());

    // The page's commands that the table lacks must equal commands_still_to_come exactly, so a
    // listed command that gains a row fails as well.
    std::set<std::string> not_yet_native;
    std::ranges::set_difference(page_names, native_names,
                                std::inserter(not_yet_native, not_yet_native.end()));
    EXPECT_EQ(not_yet_native, commands_still_to_come);

    // Keys and optionality are compared only for commands both sides have; missing names were
    // reported above.
    for (const auto& [command, keys] : native) {
        if (const auto on_page = page.find(command); on_page != page.end()) {
            EXPECT_EQ(on_page->second, keys)
                << command << ": the page's arguments, then the table's";
        }
    }

    const PageRecords records(
        folder_text(std::filesystem::path(QUORVEL_COMMAND_MAP).parent_path() / "records"));
    ASSERT_EQ(records.error(), "");
    // The page's keys build page_types, so a key present on only one side shows up as a mismatch
    // of the two maps.
    for (const auto& [command, types] : native_argument_types()) {
        const auto on_page = page_map.types().find(command);
        if (on_page == page_map.types().end()) {
            continue;
        }
        ArgumentTypes page_types;
        // page.at(command).at(key) is the key's optionality, which decides whether a trailing `|
        // null` is allowed.
        for (const auto& [key, type] : on_page->second) {
            const auto native_type = types.find(key);
            // Under an "unknown" key the native side reads any JSON and checks it itself.
            page_types[key] = native_type != types.end() && native_type->second == "unknown"
                                  ? "unknown"
                                  : records.json_type(type, page.at(command).at(key));
        }
        EXPECT_EQ(page_types, types) << command << ": the page's argument types, then the table's";
    }
}

// Where a record argument's reader and the page disagree on the record's fields: each variant of
// the page's value (PageRecords::field_variants) the reader takes or refuses unlike the page.
std::vector<std::string> record_disagreements(const PageRecords& records, const TypeTokens& type,
                                              bool (*reads)(const json&)) {
    // Runs the reader on each variant. A mismatch names the place and whether the reader refused a
    // value the page allows or took one it forbids, followed by the value's JSON. A reader that
    // reads size as text gives `the page's value refused: {…}`.
    std::vector<std::string> disagreements;
    for (const auto& variant : records.field_variants(type)) {
        if (reads(variant.value) != variant.taken) {
            disagreements.push_back((variant.place.empty() ? "the page's value" : variant.place) +
                                    (variant.taken ? " refused" : " taken") + ": " +
                                    variant.value.dump());
        }
    }
    return disagreements;
}

// Record arguments compared field by field, down through the records they hold: the table's
// types name a record "object" alone.
TEST(CommandMap, RecordArgumentsHaveTheFieldsThePageGivesThem) {
    const PageCommandMap page_map(file_text(QUORVEL_COMMAND_MAP));
    ASSERT_EQ(page_map.error(), "");
    const PageRecords records(
        folder_text(std::filesystem::path(QUORVEL_COMMAND_MAP).parent_path() / "records"));
    ASSERT_EQ(records.error(), "");
    // Counts the record arguments actually compared, for the check at the end.
    std::size_t compared = 0;
    for (const CommandRow& row : command_rows()) {
        const auto on_page = page_map.types().find(std::string(row.name));
        if (on_page == page_map.types().end()) {
            continue;
        }
        for (const ArgumentKey& argument : row.arguments) {
            const auto type = on_page->second.find(std::string(argument.key));
            // Only arguments the table types as "object" and the page also declares are compared,
            // using the table's own reader for them.
            if (argument.type != "object" || type == on_page->second.end()) {
                continue;
            }
            ++compared;
            EXPECT_THAT(record_disagreements(records, type->second, argument.reads),
                        testing::IsEmpty())
                << row.name << " " << argument.key;
        }
    }
    // At least two record arguments must be compared, so a table or map that matched none cannot
    // pass unnoticed.
    EXPECT_GE(compared, 2U) << "the settings and the player's profile are records";
}

// Readers of the record that the page of the next test describes: one that agrees, one that
// reads `size` as a text, one that leaves `mode` unread.
enum class InnerReading { as_the_page, size_as_text, mode_unread };

// Requires an object with a size of the reading's type and, unless mode is unread, a text mode;
// mode's value is not checked against the literals.
bool reads_inner(const json& inner, InnerReading reading) {
    const bool size = inner.contains("size") &&
                      (reading == InnerReading::size_as_text ? inner["size"].is_string()
                                                             : inner["size"].is_number());
    const bool mode = reading == InnerReading::mode_unread ||
                      (inner.contains("mode") && inner["mode"].is_string());
    return inner.is_object() && size && mode;
}

// Mirrors Outer: name is text, note is text or null, and inner and each list item go through
// reads_inner; an empty list is taken.
template <InnerReading reading> bool reads_outer(const json& value) {
    return value.is_object() && value.contains("name") && value["name"].is_string() &&
           value.contains("note") && (value["note"].is_null() || value["note"].is_string()) &&
           value.contains("inner") && reads_inner(value["inner"], reading) &&
           value.contains("list") && value["list"].is_array() &&
           std::ranges::all_of(value["list"],
                               [](const json& item) { return reads_inner(item, reading); });
}

// A reader that differs from the page's record, at the top or deeper down, is told apart.
TEST(CommandMap, AFieldTypedOtherwiseThanItsReaderReadsIsFound) {
    const PageRecords records(R"(
export type Mode = "auto" | "manual";
export interface Inner { size: number; mode: Mode; }
export interface Outer {
  name: string;
  note: string | null;
  inner: Inner;
  list: Inner[];
}
)");
    // Sample and variants come from these records, so the expectations below follow the order
    // traced at field_variants.
    ASSERT_EQ(records.error(), "");
    const TypeTokens outer = {"Outer"};
    // The agreeing reader takes the sample and the null variant of note and refuses every
    // other-type variant.
    EXPECT_THAT(record_disagreements(records, outer, reads_outer<InnerReading::as_the_page>),
                testing::IsEmpty());
    // The sample's size is the number 1, so a reader wanting text refuses the page's own value.
    EXPECT_THAT(record_disagreements(records, outer, reads_outer<InnerReading::size_as_text>),
                testing::Contains(testing::StartsWith("the page's value refused")));
    // Only the two variants that turn mode into the number 1 are taken wrongly; inner comes before
    // list in member-name order.
    EXPECT_THAT(record_disagreements(records, outer, reads_outer<InnerReading::mode_unread>),
                testing::ElementsAre(testing::StartsWith("/inner/mode of another type taken"),
                                     testing::StartsWith("/list/0/mode of another type taken")));
}

// What the types of the page stand for in JSON, against the table's words for its readers.
TEST(CommandMap, ThePageTypesAreReadAsTheJsonTheyStandFor) {
    const PageRecords records(R"(
export type Audience = "all" | "staff";
export interface Pack {
  mode: "auto" | "manual";
  url?: string | null;
}
)");
    ASSERT_EQ(records.error(), "");
    struct Case {
        TypeTokens type;
        bool optional;
        std::string json;
    };
    // `Pack["mode"]` gives its member's literal union as "string", and `Pack[]` gives "object[]".
    const std::vector<Case> cases = {
        {{"boolean"}, false, "boolean"},
        {{"string"}, false, "string"},
        {{"number"}, false, "number"},
        {{"string", "[", "]"}, false, "string[]"},
        {{"number", "[", "]"}, true, "number[]"},
        {{"Audience"}, false, "string"},
        {{"\"all\"", "|", "\"staff\""}, false, "string"},
        {{"Pack"}, false, "object"},
        {{"Pack", "[", "]"}, false, "object[]"},
        {{"Pack", "[", "\"mode\"", "]"}, false, "string"},
        {{"Audience", "|", "null"}, true, "string"},
        {{"Audience", "|", "null"}, false, "a required argument that may be null"},
        {{"string", "|", "number"}, false, "a union of several types"},
        {{"Absent"}, false, "a type the test cannot read: Absent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(records.json_type(c.type, c.optional), c.json) << testing::PrintToString(c.type);
    }
}

TEST(CommandMap, ThePageMapIsReadWhateverItsLayout) {
    // Only keys and optionality are compared here; argument and result types are not.
    const CommandArguments expected = {
        {"get_settings", {}},
        {"get_article", {{"slug", false}, {"countView", true}}},
        {"admin_update_resourcepack", {{"mode", false}, {"url", true}}},
    };
    // The first layout has an import before the interface and a line comment. The second spreads
    // members over lines, separates args members with "," and puts a function type and nested
    // generics where read_type must pass them by brackets.
    const std::vector<std::string> layouts = {
        R"(import type { A } from "./records/a";
export interface Commands {
  get_settings: { args: Record<string, never>; result: Settings };
  // A view is counted unless countView is false.
  get_article: { args: { slug: string; countView?: boolean }; result: Article };
  admin_update_resourcepack: { args: { mode: Pack["mode"]; url?: string | null }; result: Pack };
}
)",
        R"(export interface Commands {
  get_settings: {
    args: Record<string, never>;
    result: Settings;
  };
  get_article: {
    args: {
      slug: string;
      /* read as a boolean */
      countView?: boolean;
    };
    result: Map<string, { a: [number, string] }>;
  };
  admin_update_resourcepack: {
    args: { mode: "auto" | "manual", url?: (() => string) | null };
    result: { mode: string; url: string | null };
  };
}
)",
    };
    for (const std::string& text : layouts) {
        const PageCommandMap map(text);
        EXPECT_EQ(map.error(), "") << text;
        EXPECT_EQ(map.commands(), expected) << text;
    }
}

TEST(CommandMap, AMemberThatCannotBeReadIsAnError) {
    // In order, these fail as: Commands as a type alias is never found; a member without args
    // fails at expect("args"); a key without ":" fails; the interface's "}" is missing, so name
    // reaches the end; a key is given twice; and a Record other than `Record<string, never>` is
    // used.
    const std::vector<std::string> texts = {
        "export type Commands = {};",
        "export interface Commands { get_settings: { result: Settings }; }",
        "export interface Commands { get_article: { args: { slug string }; result: Article }; }",
        "export interface Commands { get_article: { args: { slug: string }; result: Article };",
        "export interface Commands { get: { args: { slug: string, slug: string }; result: A }; }",
        "export interface Commands { get: { args: Record<string, unknown>; result: A }; }",
    };
    for (const std::string& text : texts) {
        EXPECT_NE(PageCommandMap(text).error(), "") << text;
    }
}

} // namespace
} // namespace qv::app
