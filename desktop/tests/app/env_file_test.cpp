/*
 * Tests for the .env reader. apply_env_text parses text line by line and sets each variable
 * through an EnvironmentAccess pair of get and set callbacks, leaving names that already have a
 * value untouched. find_env_file walks up from a folder to the nearest regular .env, and
 * load_env_file joins the search to the parsing. FakeEnvironment backs the callbacks with a map,
 * so most cases leave the process environment alone. The cases cover the grammar, where a bad line
 * ends the reading but keeps earlier lines, the cap on value size and memory, odd filesystem
 * entries and the file size cap.
 */
#include "app/env_file.hpp"
#include "support/odd_entries.hpp"
#include "support/temp_folder.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;
using Vars = std::map<std::string, std::string>;

// An environment held in a map, so that the cases leave the process environment alone.
struct FakeEnvironment {
    Vars vars;

    // The lambdas capture this, so the FakeEnvironment must outlive the access it returns; get
    // yields nullopt for an unknown name and set overwrites.
    EnvironmentAccess access() {
        return {[this](const std::string& name) -> std::optional<std::string> {
                    const auto found = vars.find(name);
                    if (found == vars.end()) {
                        return std::nullopt;
                    }
                    return found->second;
                },
                [this](const std::string& name, const std::string& value) { vars[name] = value; }};
    }
};

struct GrammarCase {
    // Also used as the generated test name, so it must be made of letters, digits and underscores.
    const char* label;
    std::string text;
    Vars before;
    Vars after;
};

class EnvGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(EnvGrammar, AppliesTheSettingsItCanRead) {
    const GrammarCase& c = GetParam();
    // before seeds the environment, and after is the whole map once parsing ends, seeded names
    // included.
    FakeEnvironment env{c.before};
    apply_env_text(c.text, env.access());
    EXPECT_EQ(env.vars, c.after);
}

// Worked examples. In "substitution", E=$MISSING. gives "." because an unknown name expands to
// nothing, F=$ stays "$", G=a$1 keeps "$1" because a digit does not start a name, and C='$A' stays
// literal. In "first_occurrence_wins", A=2 finds A already set and is skipped. In
// "text_after_value_stops", the very first line is bad, so not even A is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvGrammar,
    ::testing::Values(
        GrammarCase{"plain", "A=1\nB=two", {}, {{"A", "1"}, {"B", "two"}}},
        GrammarCase{"blanks", "  A =\t 1  \nB\t=2", {}, {{"A", "1"}, {"B", "2"}}},
        GrammarCase{"export_prefix",
                    "export A=1\nexport\t B = 2\nexport=3",
                    {},
                    {{"A", "1"}, {"B", "2"}, {"export", "3"}}},
        GrammarCase{"key_characters", "_a.b9=1\nX_Y.Z=2", {}, {{"_a.b9", "1"}, {"X_Y.Z", "2"}}},
        GrammarCase{"comments_and_blank_lines",
                    "# first\n\n   \n  # indented\nA=1 # after\nB=x#y",
                    {},
                    {{"A", "1"}, {"B", "x#y"}}},
        GrammarCase{"empty_values", "A=\nB=#c\nC=  # c", {}, {{"A", ""}, {"B", ""}, {"C", ""}}},
        GrammarCase{"single_quotes_literal",
                    R"(A='x $B \n "y" #z')",
                    {{"B", "b"}},
                    {{"A", R"(x $B \n "y" #z)"}, {"B", "b"}}},
        GrammarCase{"double_quote_escapes",
                    R"(A="a\\b\'c\"d\$e\ f\ng h")",
                    {},
                    {{"A", "a\\b'c\"d$e f\ng h"}}},
        GrammarCase{"unquoted_escapes", R"(A=a\ b\$c\n)", {}, {{"A", "a b$c\n"}}},
        GrammarCase{"quoted_parts_join", R"(A=ab"c d"'e f'g)", {}, {{"A", "abc de fg"}}},
        GrammarCase{"substitution",
                    "A=$HOME_X/x\nB=${A}y\nC='$A'\nD=\"$A\"\nE=$MISSING.\nF=$\nG=a$1\nH=\\$A",
                    {{"HOME_X", "/h"}},
                    {{"HOME_X", "/h"},
                     {"A", "/h/x"},
                     {"B", "/h/xy"},
                     {"C", "$A"},
                     {"D", "/h/x"},
                     {"E", "."},
                     {"F", "$"},
                     {"G", "a$1"},
                     {"H", "$A"}}},
        GrammarCase{"substitution_prefers_environment",
                    "A=file\nB=$A",
                    {{"A", "env"}},
                    {{"A", "env"}, {"B", "env"}}},
        GrammarCase{"environment_wins", "A=file", {{"A", "env"}}, {{"A", "env"}}},
        GrammarCase{"first_occurrence_wins", "A=1\nA=2", {}, {{"A", "1"}}},
        GrammarCase{"multi_line_values",
                    "A=\"line1\nline2\"\nB='x\n\ny'\nC=3",
                    {},
                    {{"A", "line1\nline2"}, {"B", "x\n\ny"}, {"C", "3"}}},
        GrammarCase{"byte_order_mark",
                    "\xEF\xBB\xBF"
                    "A=1",
                    {},
                    {{"A", "1"}}},
        GrammarCase{"crlf_lines", "A=1\r\nB=\"2\r\n3\"\r\n", {}, {{"A", "1"}, {"B", "2\n3"}}},
        GrammarCase{
            "line_without_equals_stops", "A=1\nB=2\nthird line\nD=4", {}, {{"A", "1"}, {"B", "2"}}},
        GrammarCase{"bad_key_stops", "A=1\n1B=2\nC=3", {}, {{"A", "1"}}},
        GrammarCase{"dash_in_key_stops", "A=1\nB-C=2\nC=3", {}, {{"A", "1"}}},
        GrammarCase{"text_after_value_stops", "A=1 2\nB=3", {}, {}},
        GrammarCase{"text_after_quote_stops", "A=\"x\" y\nB=3", {}, {}},
        GrammarCase{"unknown_escape_stops", "A=1\nB=\"\\t\"\nC=3", {}, {{"A", "1"}}},
        GrammarCase{"backslash_at_line_end_stops", "A=1\nB=x\\\nC=3", {}, {{"A", "1"}}},
        GrammarCase{"unclosed_quote_stops", "A=1\nB=\"open\nC=2", {}, {{"A", "1"}}},
        GrammarCase{"unclosed_brace_stops", "A=1\nB=${A\nC=2", {}, {{"A", "1"}}},
        GrammarCase{"invalid_utf8_line_stops", "A=1\nB=\xFF\nC=3", {}, {{"A", "1"}}},
        GrammarCase{
            "invalid_utf8_inside_quoted_value_stops", "A=1\nB=\"x\n\xC3\nC=3", {}, {{"A", "1"}}},
        GrammarCase{"nul_byte_stops", std::string("A=1\nB=x\0y\nC=3", 13), {}, {{"A", "1"}}},
        GrammarCase{"export_without_key_stops", "A=1\nexport\nC=3", {}, {{"A", "1"}}}),
    [](const ::testing::TestParamInfo<GrammarCase>& info) {
        // Names each instance after its label.
        return std::string(info.param.label);
    });

// The variables set, each with the size of its value.
std::map<std::string, std::size_t> value_sizes(const Vars& vars) {
    // Sizes keep a failing expectation short when values run to the full bound.
    std::map<std::string, std::size_t> sizes;
    for (const auto& [name, value] : vars) {
        sizes[name] = value.size();
    }
    return sizes;
}

TEST(EnvValueBound, ValueAtTheBoundIsKeptAndOneByteMoreEndsTheReading) {
    // Every case below sits exactly at the bound or one byte past it.
    const std::size_t bound = max_env_value_size;
    const std::string half(bound / 2, 'x');
    // In the quoted case, half plus the counted line end plus half minus one makes exactly the
    // bound. $A${A} joins two halves to reach the bound, while .$A$A is one byte over, so B and
    // every line after it are dropped.
    const struct {
        const char* label;
        std::string text;
        Vars before;
        std::map<std::string, std::size_t> after;
    } cases[] = {
        {"literal", "A=" + std::string(bound, 'a') + "\nB=1", {}, {{"A", bound}, {"B", 1}}},
        {"literal past the bound",
         "Z=1\nA=" + std::string(bound + 1, 'a') + "\nB=1",
         {},
         {{"Z", 1}}},
        {"quoted over two lines, the line end counted",
         "A=\"" + std::string(bound / 2, 'a') + "\n" + std::string(bound / 2 - 1, 'a') + "\"\nB=1",
         {},
         {{"A", bound}, {"B", 1}}},
        {"substitutions",
         "A=" + half + "\nB=$A${A}\nC=1",
         {},
         {{"A", bound / 2}, {"B", bound}, {"C", 1}}},
        {"substitution past the bound", "A=" + half + "\nB=.$A$A\nC=1", {}, {{"A", bound / 2}}},
        {"environment value",
         "A=$E\nB=1",
         {{"E", std::string(bound, 'e')}},
         {{"E", bound}, {"A", bound}, {"B", 1}}},
        {"environment value past the bound",
         "A=.$E\nB=1",
         {{"E", std::string(bound, 'e')}},
         {{"E", bound}}},
    };
    // Each case starts from its own fresh map.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeEnvironment env{c.before};
        apply_env_text(c.text, env.access());
        EXPECT_EQ(value_sizes(env.vars), c.after);
    }
}

// The peak resident memory of this process, in KiB.
long peak_memory_kib() {
    // ru_maxrss is the process's peak resident size, so it can rise but never fall.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 26 lines that double the value on each line would reach 320 MiB at Z: the reading ends at the
// first value past the bound, before that value is ever made.
TEST(EnvValueBound, DoublingChainEndsAtTheBound) {
    // A holds 10 bytes and each line from B to Z is two copies of the line before, so each value
    // is twice the size of the previous one.
    std::string text = "A=0123456789\n";
    for (char name = 'B'; name <= 'Z'; ++name) {
        const char previous = static_cast<char>(name - 1);
        text += std::string{name, '=', '$', previous, '$', previous, '\n'};
    }
    const long peak_before = peak_memory_kib();
    FakeEnvironment env;
    apply_env_text(text, env.access());
    std::map<std::string, std::size_t> expected;
    // Each name gets 10 shifted left by its distance from A, so A is 10 and M is 10 << 12.
    for (char name = 'A'; name <= 'M'; ++name) { // M holds 40,960 bytes, N would hold 81,920
        expected[std::string(1, name)] = std::size_t{10} << (name - 'A');
    }
    EXPECT_EQ(value_sizes(env.vars), expected);
    // Keeping the growth of the peak under 16 MiB shows that the values past the bound were never
    // built in full.
    EXPECT_LT(peak_memory_kib() - peak_before, 16 * 1024);
}

class EnvFileSearch : public ::testing::Test {
  protected:
    TempFolder root;
};

TEST_F(EnvFileSearch, NearestFileWinsAndTwoFoldersUpIsFound) {
    // With only a/.env present, the search from a/b/c climbs two folders to find it.
    write_text(root.path() / "a" / ".env", "A=outer\n");
    fs::create_directories(root.path() / "a" / "b" / "c");
    EXPECT_EQ(find_env_file(root.path() / "a" / "b" / "c"), root.path() / "a" / ".env");

    // A nearer .env in a/b now wins over the one in a.
    write_text(root.path() / "a" / "b" / ".env", "A=inner\n");
    EXPECT_EQ(find_env_file(root.path() / "a" / "b" / "c"), root.path() / "a" / "b" / ".env");
}

TEST_F(EnvFileSearch, FolderNamedEnvIsPassedOver) {
    write_text(root.path() / ".env", "A=file\n");
    // A folder named .env in x is skipped, so the search goes on to the file in root.
    fs::create_directories(root.path() / "x" / ".env");
    EXPECT_EQ(find_env_file(root.path() / "x"), root.path() / ".env");
}

TEST_F(EnvFileSearch, LoadsTheFoundFile) {
    write_text(root.path() / ".env", "A=1\nB=\"two words\"\n");
    fs::create_directories(root.path() / "x" / "y");
    // B is already set, so the file's quoted value is not applied, while A is new and is set.
    FakeEnvironment env{{{"B", "kept"}}};
    load_env_file(root.path() / "x" / "y", env.access());
    EXPECT_EQ(env.vars, (Vars{{"A", "1"}, {"B", "kept"}}));
}

// Whatever stands in an .env's place, the loading answers at once: only a regular file is read,
// so a pipe, socket, folder or device is passed over for the file above it; a link to a file is
// read, as a link the developer made.
TEST_F(EnvFileSearch, AnEnvThatIsNotAFileIsPassedOverAtOnce) {
    using testing_support::OddEntry;
    write_text(root.path() / ".env", "A=au-dessus\n");
    // The link target lives in a separate folder, so the only way to reach it is through the link.
    const TempFolder elsewhere;
    write_text(elsewhere.path() / "partagé.env", "A=lien\n");
    const fs::path env_path = root.path() / "x" / ".env";
    for (const OddEntry kind : testing_support::odd_entries) {
        SCOPED_TRACE(testing_support::odd_entry_name(kind));
        std::error_code ignored;
        // Clears the entry left by the previous kind; an error when nothing is there is ignored.
        fs::remove_all(env_path, ignored);
        // Making a device node can fail for lack of rights, and only that kind may be skipped.
        if (!testing_support::make_odd_entry(env_path, kind, elsewhere.path() / "partagé.env")) {
            ASSERT_EQ(kind, OddEntry::device) << "only a device node may be out of reach";
            continue;
        }
        FakeEnvironment env;
        // The load must finish quickly even when the entry in .env's place is a pipe or socket
        // that could block a read.
        ASSERT_TRUE(testing_support::answers_at_once(
            [&] { load_env_file(root.path() / "x", env.access()); }, env_path));
        // Only the link is read, giving its target's value; every other kind falls through to the
        // root file.
        EXPECT_EQ(env.vars, (Vars{{"A", kind == OddEntry::link ? "lien" : "au-dessus"}}));
    }
}

// An .env is read whole up to its cap; a larger one is not read at all.
TEST_F(EnvFileSearch, AnEnvOverItsCapIsLeftUnread) {
    const fs::path env_path = root.path() / ".env";
    // Tried at exactly the cap and at one byte over it.
    for (const std::uint64_t size : {max_env_file_bytes, max_env_file_bytes + 1}) {
        SCOPED_TRACE(size);
        write_text(env_path, "A=1\n");
        fs::resize_file(env_path, size); // the NUL bytes after the first line end the reading
        FakeEnvironment env;
        load_env_file(root.path(), env.access());
        // A file at the cap yields A=1, and one byte more leaves nothing set.
        const Vars expected = size <= max_env_file_bytes ? Vars{{"A", "1"}} : Vars{};
        EXPECT_EQ(env.vars, expected);
    }
}

// A variable of the process environment whose value is not valid UTF-8 counts as absent, so the
// file's value replaces it.
TEST(ProcessEnvironment, InvalidTextCountsAsAbsent) {
    // The names carry the process id so they do not clash with anything already set.
    const std::string valid = "QV_ENV_TEST_VALID_" + std::to_string(::getpid());
    const std::string invalid = "QV_ENV_TEST_INVALID_" + std::to_string(::getpid());
    ::setenv(valid.c_str(), "env", 1);
    ::setenv(invalid.c_str(), "\xFF", 1);
    // The value \xFF is not valid UTF-8, so it reads as absent.
    EXPECT_EQ(env_var_text(invalid), std::nullopt);

    // Uses the real process environment: the valid name keeps "env", while the invalid one counts
    // as unset and takes the file's value.
    apply_env_text(valid + "=file\n" + invalid + "=file\n", process_environment());
    EXPECT_EQ(env_var_text(valid), "env");
    EXPECT_EQ(env_var_text(invalid), "file");
    ::unsetenv(valid.c_str());
    ::unsetenv(invalid.c_str());
}

} // namespace
} // namespace qv::app
