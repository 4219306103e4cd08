#include "app/env_file.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::app {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

bool is_blank_char(char c) {
    return c == ' ' || c == '\t';
}
bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_key_start(char c) {
    return is_ascii_letter(c) || c == '_';
}
bool is_key_char(char c) {
    return is_key_start(c) || is_ascii_digit(c) || c == '.';
}
// Substituted names follow the shell's rule: no "." in them.
bool is_name_char(char c) {
    return is_key_start(c) || is_ascii_digit(c);
}

// A line is readable when it is valid UTF-8; a NUL byte cannot go into the environment either.
bool is_readable_line(std::string_view line) {
    return is_valid_utf8(line) && line.find('\0') == std::string_view::npos;
}

// Reads the settings one statement at a time; a statement is one line, or several when a quoted
// value goes on past the end of its line.
class EnvParser {
  public:
    EnvParser(std::string_view text, const EnvironmentAccess& env)
        : lines_(split_lines(text)), env_(env) {}

    void run() {
        while (line_ < lines_.size()) {
            if (!is_readable_line(lines_[line_]) || !parse_statement()) {
                return;
            }
            ++line_;
            pos_ = 0;
        }
    }

  private:
    std::string_view current() const { return lines_[line_]; }
    bool at_line_end() const { return pos_ >= current().size(); }
    char peek() const { return current()[pos_]; }

    void skip_blanks() {
        while (!at_line_end() && is_blank_char(peek())) {
            ++pos_;
        }
    }

    bool at_end_or_comment() const { return at_line_end() || peek() == '#'; }

    std::string read_while(bool (*accept)(char)) {
        const std::size_t start = pos_;
        while (!at_line_end() && accept(peek())) {
            ++pos_;
        }
        return std::string(current().substr(start, pos_ - start));
    }

    std::optional<std::string> read_key() {
        if (at_line_end() || !is_key_start(peek())) {
            return std::nullopt;
        }
        return read_while(is_key_char);
    }

    bool next_line() {
        if (line_ + 1 >= lines_.size() || !is_readable_line(lines_[line_ + 1])) {
            return false;
        }
        ++line_;
        pos_ = 0;
        return true;
    }

    bool parse_statement() {
        skip_blanks();
        if (at_end_or_comment()) {
            return true;
        }
        std::optional<std::string> key = read_key();
        if (!key) {
            return false;
        }
        skip_blanks();
        // "export" is a prefix unless it is the key itself, followed by "=".
        if (*key == "export" && !at_line_end() && peek() != '=') {
            key = read_key();
            if (!key) {
                return false;
            }
            skip_blanks();
        }
        if (at_line_end() || peek() != '=') {
            return false;
        }
        ++pos_;
        skip_blanks();
        std::string value;
        if (!at_end_or_comment() && (!parse_value(value) || value.size() > max_env_value_size)) {
            return false;
        }
        apply(*key, value);
        return true;
    }

    bool parse_value(std::string& out) {
        enum class Quote { none, single, double_ } quote = Quote::none;
        while (true) {
            if (at_line_end()) {
                if (quote == Quote::none) {
                    return true;
                }
                if (!next_line()) {
                    return false;
                }
                out.push_back('\n');
                continue;
            }
            const char c = peek();
            if (quote == Quote::single) {
                ++pos_;
                if (c == '\'') {
                    quote = Quote::none;
                } else {
                    out.push_back(c);
                }
                continue;
            }
            if (c == '\\') {
                if (!read_escape(out)) {
                    return false;
                }
                continue;
            }
            if (c == '$') {
                if (!read_substitution(out)) {
                    return false;
                }
                continue;
            }
            ++pos_;
            if (quote == Quote::double_) {
                if (c == '"') {
                    quote = Quote::none;
                } else {
                    out.push_back(c);
                }
            } else if (c == '\'') {
                quote = Quote::single;
            } else if (c == '"') {
                quote = Quote::double_;
            } else if (is_blank_char(c)) {
                skip_blanks();
                return at_end_or_comment();
            } else {
                out.push_back(c);
            }
        }
    }

    bool read_escape(std::string& out) {
        ++pos_;
        if (at_line_end()) {
            return false;
        }
        const char c = peek();
        ++pos_;
        switch (c) {
        case '\\':
        case '\'':
        case '"':
        case '$':
        case ' ':
            out.push_back(c);
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        default:
            return false;
        }
    }

    // "$NAME" or "${NAME}"; a "$" followed by neither stays as it is.
    bool read_substitution(std::string& out) {
        ++pos_;
        std::string name;
        if (!at_line_end() && peek() == '{') {
            ++pos_;
            if (at_line_end() || !is_key_start(peek())) {
                return false;
            }
            name = read_while(is_name_char);
            if (at_line_end() || peek() != '}') {
                return false;
            }
            ++pos_;
        } else if (!at_line_end() && is_key_start(peek())) {
            name = read_while(is_name_char);
        } else {
            out.push_back('$');
            return true;
        }
        const std::optional<std::string> from_environment = env_.get(name);
        const std::string* value = from_environment ? &*from_environment : nullptr;
        if (auto earlier = file_values_.find(name); !value && earlier != file_values_.end()) {
            value = &earlier->second;
        }
        if (value == nullptr) {
            return true;
        }
        // Refused before it is made, so that a value never grows past the bound.
        if (out.size() + value->size() > max_env_value_size) {
            return false;
        }
        out += *value;
        return true;
    }

    void apply(const std::string& key, const std::string& value) {
        if (!env_.get(key)) {
            env_.set(key, value);
        }
        file_values_.emplace(key, value);
    }

    std::vector<std::string_view> lines_;
    const EnvironmentAccess& env_;
    std::map<std::string, std::string, std::less<>> file_values_;
    std::size_t line_ = 0;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<std::string> env_var_text(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

EnvironmentAccess process_environment() {
    return {env_var_text, [](const std::string& name, const std::string& value) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }};
}

std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start) {
    for (std::filesystem::path folder = start;; folder = folder.parent_path()) {
        const std::filesystem::path candidate = folder / ".env";
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(candidate, error);
        if (status.type() == std::filesystem::file_type::regular) {
            return candidate;
        }
        if (error && status.type() != std::filesystem::file_type::not_found) {
            return std::nullopt;
        }
        if (!folder.has_relative_path()) {
            return std::nullopt;
        }
    }
}

void apply_env_text(std::string_view text, const EnvironmentAccess& env) {
    if (text.starts_with(utf8_bom)) {
        text.remove_prefix(utf8_bom.size());
    }
    EnvParser(text, env).run();
}

void load_env_file(const std::filesystem::path& start, const EnvironmentAccess& env) {
    const std::optional<std::filesystem::path> path = find_env_file(start);
    if (!path) {
        return;
    }
    const auto text = read_regular_file(*path, max_env_file_bytes, LinkRule::follow);
    if (!text) {
        return;
    }
    apply_env_text(*text, env);
}

void load_env_file() {
    std::error_code error;
    const std::filesystem::path start = std::filesystem::current_path(error);
    if (error) {
        return;
    }
    load_env_file(start, process_environment());
}

} // namespace qv::app
