#include "mods/mod_version_predicates.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace qv::game {

namespace {

std::optional<std::uint64_t> read_number(std::string_view digits) {
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    return parse_u64(digits);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + separator.size());
    }
}

std::uint64_t component(const ModVersion& version, std::size_t index) {
    return index < version.size() ? version[index] : 0;
}

int compare(const ModVersion& left, const ModVersion& right) {
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t a = component(left, i);
        const std::uint64_t b = component(right, i);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return 0;
}

// The runs of characters between Unicode white space.
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (const std::size_t space = white_space_length_at(text, at); space > 0) {
            if (at > start) {
                tokens.push_back(text.substr(start, at - start));
            }
            at += space;
            start = at;
        } else {
            ++at;
        }
    }
    if (at > start) {
        tokens.push_back(text.substr(start));
    }
    return tokens;
}

bool is_wildcard(std::string_view piece) {
    return piece == "*" || piece == "x" || piece == "X";
}

enum class TokenResult { holds, fails, unreadable };

TokenResult outcome(bool holds) {
    return holds ? TokenResult::holds : TokenResult::fails;
}

// 1.20.x: the numbers before the first wildcard piece are V's first numbers, whatever operator
// came before.
std::optional<TokenResult> wildcard_outcome(std::string_view version_part,
                                            const ModVersion& minecraft) {
    const std::vector<std::string_view> pieces = split(version_part, ".");
    const auto wildcard = std::ranges::find_if(pieces, is_wildcard);
    if (wildcard == pieces.end()) {
        return std::nullopt;
    }
    bool holds = true;
    for (auto piece = pieces.begin(); piece != wildcard; ++piece) {
        const auto number = read_number(*piece);
        if (!number) {
            return TokenResult::unreadable;
        }
        const auto index = static_cast<std::size_t>(piece - pieces.begin());
        holds = holds && component(minecraft, index) == *number;
    }
    return outcome(holds);
}

// V is below the first version past T's last release of the same major (^) or minor (~) line,
// written without forming that bound, whose number could overflow.
bool within_caret(const ModVersion& v, const ModVersion& t) {
    return component(v, 0) <= component(t, 0);
}

bool within_tilde(const ModVersion& v, const ModVersion& t) {
    if (t.size() < 2) {
        return component(v, 0) <= component(t, 0);
    }
    return component(v, 0) < component(t, 0) ||
           (component(v, 0) == component(t, 0) && component(v, 1) <= component(t, 1));
}

TokenResult token_outcome(std::string_view token, const ModVersion& minecraft) {
    if (token.empty() || is_wildcard(token)) {
        return TokenResult::holds;
    }
    static constexpr std::array<std::string_view, 7> operators = {"<=", ">=", "<", ">",
                                                                  "=",  "~",  "^"};
    std::string_view op;
    for (const std::string_view candidate : operators) {
        if (token.starts_with(candidate)) {
            op = candidate;
            break;
        }
    }
    const std::string_view version_part = trim_white_space(token.substr(op.size()));
    if (auto wildcard = wildcard_outcome(version_part, minecraft)) {
        return *wildcard;
    }
    const auto wanted = parse_version(version_part);
    if (!wanted) {
        return TokenResult::unreadable;
    }
    const int order = compare(minecraft, *wanted);
    if (op == "<") {
        return outcome(order < 0);
    }
    if (op == ">") {
        return outcome(order > 0);
    }
    if (op == "<=") {
        return outcome(order <= 0);
    }
    if (op == ">=") {
        return outcome(order >= 0);
    }
    if (op == "^") {
        return outcome(order >= 0 && within_caret(minecraft, *wanted));
    }
    if (op == "~") {
        return outcome(order >= 0 && within_tilde(minecraft, *wanted));
    }
    return outcome(order == 0);
}

} // namespace

std::optional<ModVersion> parse_version(std::string_view text) {
    text = trim_white_space(text);
    text = text.substr(0, text.find_first_of("-+"));
    ModVersion version;
    for (const std::string_view piece : split(text, ".")) {
        const auto number = read_number(piece);
        if (!number) {
            return std::nullopt;
        }
        version.push_back(*number);
    }
    return version;
}

bool minecraft_predicates_met(const std::vector<std::string>& predicates,
                              const ModVersion& minecraft) {
    bool undecided_seen = false;
    for (const std::string& predicate : predicates) {
        for (const std::string_view alternative : split(predicate, "||")) {
            bool all_hold = true;
            bool unreadable = false;
            for (const std::string_view token : tokens_of(alternative)) {
                const TokenResult result = token_outcome(token, minecraft);
                all_hold = all_hold && result == TokenResult::holds;
                unreadable = unreadable || result == TokenResult::unreadable;
            }
            if (unreadable) {
                undecided_seen = true;
            } else if (all_hold) {
                return true;
            }
        }
    }
    return undecided_seen;
}

} // namespace qv::game
