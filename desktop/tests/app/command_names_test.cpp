#include "app/command_row.hpp"
#include "app/dispatcher.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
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

bool starts_name(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

bool continues_name(char c) {
    return starts_name(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The page's `export interface Commands { … }`, read token by token so that the way it is laid out
// on lines does not matter, and strictly: what it cannot read is an error, never skipped. Each
// member is `name: { args: ARGS; result: TYPE }`, ARGS being `Record<string, never>` or an object
// type of `key: TYPE` and `key?: TYPE` members.
class PageCommandMap {
  public:
    explicit PageCommandMap(std::string_view text) {
        split(text);
        try {
            read_map();
        } catch (const std::runtime_error& failure) {
            error_ = failure.what();
        }
    }

    const CommandArguments& commands() const { return commands_; }
    // Empty when the whole map was read.
    const std::string& error() const { return error_; }

  private:
    std::vector<std::string> tokens_;
    std::size_t next_ = 0;
    CommandArguments commands_;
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
                length = std::min(length + 1, text.size() - at);
            } else if (text.substr(at, 2) == "=>") {
                length = 2;
            }
            tokens_.emplace_back(text.substr(at, length));
            at += length;
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        const std::string found = next_ < tokens_.size() ? "\"" + tokens_[next_] + "\"" : "the end";
        throw std::runtime_error(what + ", found " + found + " (token " + std::to_string(next_) +
                                 ")");
    }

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

    std::string name(std::string_view what) {
        if (next_ >= tokens_.size() || !starts_name(tokens_[next_].front())) {
            fail("expected " + std::string(what));
        }
        return tokens_[next_++];
    }

    // A type runs to the first ";", "," or "}" outside its own brackets.
    void skip_type() {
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
            if (depth < 0) {
                fail("unbalanced brackets in a type");
            }
        }
        if (next_ == start || next_ == tokens_.size()) {
            fail("expected a type");
        }
    }

    ArgumentKeys read_arguments() {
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
            const bool optional = accept("?");
            expect(":");
            skip_type();
            if (!keys.emplace(key, optional).second) {
                fail("argument " + key + " given twice");
            }
            if (!accept(";")) {
                accept(",");
            }
        }
        return keys;
    }

    void read_map() {
        const std::vector<std::string> opening = {"export", "interface", "Commands", "{"};
        const auto found =
            std::search(tokens_.begin(), tokens_.end(), opening.begin(), opening.end());
        if (found == tokens_.end()) {
            fail("no \"export interface Commands {\"");
        }
        next_ = static_cast<std::size_t>(std::distance(tokens_.begin(), found)) + opening.size();
        while (!accept("}")) {
            std::string command = name("a command name or the map's \"}\"");
            expect(":");
            expect("{");
            expect("args");
            expect(":");
            ArgumentKeys keys = read_arguments();
            expect(";");
            expect("result");
            expect(":");
            skip_type();
            accept(";");
            expect("}");
            accept(";");
            if (!commands_.emplace(command, std::move(keys)).second) {
                fail("command " + command + " given twice");
            }
        }
    }
};

std::string file_text(const char* path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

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

std::set<std::string> names_of(const CommandArguments& commands) {
    std::set<std::string> names;
    std::ranges::transform(commands, std::inserter(names, names.end()),
                           [](const auto& command) { return command.first; });
    return names;
}

TEST(CommandMap, TheNativeTableAndThePageMapNameTheSameCommandsWithTheSameArguments) {
    const PageCommandMap page_map(file_text(QUORVEL_COMMAND_MAP));
    ASSERT_EQ(page_map.error(), "");
    const CommandArguments& page = page_map.commands();
    const CommandArguments native = native_commands();
    const std::set<std::string> page_names = names_of(page);
    const std::set<std::string> native_names = names_of(native);

    std::set<std::string> unknown_to_page;
    std::ranges::set_difference(native_names, page_names,
                                std::inserter(unknown_to_page, unknown_to_page.end()));
    EXPECT_THAT(unknown_to_page, testing::IsEmpty());

    std::set<std::string> not_yet_native;
    std::ranges::set_difference(page_names, native_names,
                                std::inserter(not_yet_native, not_yet_native.end()));
    EXPECT_EQ(not_yet_native, commands_still_to_come);

    for (const auto& [command, keys] : native) {
        if (const auto on_page = page.find(command); on_page != page.end()) {
            EXPECT_EQ(on_page->second, keys)
                << command << ": the page's arguments, then the table's";
        }
    }
}

TEST(CommandMap, ThePageMapIsReadWhateverItsLayout) {
    const CommandArguments expected = {
        {"get_settings", {}},
        {"get_article", {{"slug", false}, {"countView", true}}},
        {"admin_update_resourcepack", {{"mode", false}, {"url", true}}},
    };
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
