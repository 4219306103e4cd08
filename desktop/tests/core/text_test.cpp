/*
 * Checks the text helpers against tables of inputs and expected results: UTF-8 validity and lossy
 * decoding, the Unicode White_Space property and trimming by it, code point counting and byte
 * prefixes, printable excerpts, and byte cap labels. Most tests loop over a case array and tag
 * each failure with the case's name, text or position, so one run reports every broken case.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace qv::inline core {
namespace {

// The text the lossy cases expect in place of each invalid subpart.
const std::string fffd = "\xEF\xBF\xBD";

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string lossy;
};

// The expected output counts show how invalid input is split: a lead byte that can never begin a
// valid sequence is replaced on its own, so each following byte gets its own replacement too,
// while a sequence cut short gives one replacement for the whole prefix.
const Utf8Case utf8_cases[] = {
    {"empty", "", true, ""},
    {"ascii with nul", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88", true,
     "\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"last before surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
    {"overlong slash, two bytes", "\xC0\xAF", false, fffd + fffd},
    {"overlong, three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd},
    {"overlong, four bytes", "\xF0\x80\x80\xAF", false, fffd + fffd + fffd + fffd},
    {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
    {"lead byte F5", "\xF5\x80\x80\x80", false, fffd + fffd + fffd + fffd},
    {"byte FF", "a\xFF", false, "a" + fffd},
    {"lone continuation", "\x80", false, fffd},
    {"truncated at end", "\xE2\x82", false, fffd},
    {"truncated four bytes then ascii",
     "\xF0\x90\x8D"
     "A",
     false, fffd + "A"},
    // The example of maximal subparts in the Unicode standard (chapter 3).
    {"maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false,
     "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
};

// The third check holds for every case, so lossy decoding must always produce text that passes the
// validity test.
TEST(Utf8, ValidityAndLossyDecoding) {
    for (const auto& c : utf8_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes)));
    }
}

// The two tables hold code points just inside and just outside the property, including some that
// are neither control nor space but are not in it.
TEST(WhiteSpace, IsExactlyTheUnicodeProperty) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const char32_t not_white[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F,   0x41,   0x84,
                                  0x180E, 0x200B, 0x200D, 0x2060, 0xFEFF, 0x3001, 0x10FFFF};
    for (const char32_t c : white) {
        EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (const char32_t c : not_white) {
        EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

// Only whole white-space code points are removed from the ends; invalid bytes and characters
// outside the property stop the trim.
TEST(WhiteSpace, TrimsBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"\xE3\x80\x80 a b\xC2\xA0", "a b"},                        // U+3000, U+00A0
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"}, // U+200B stays
        {"\xE2\x80\xA8\xC3\xA9\xE2\x80\xA9", "\xC3\xA9"},           // U+2028, U+2029
        {"x\xC2\x85", "x"},                                         // U+0085
        {"\xE1\x9A\x80x y\xE2\x81\x9F", "x y"},                     // U+1680, U+205F
        {"a \xFF ", "a \xFF"},                                      // invalid bytes are not space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    }
}

TEST(WhiteSpace, LengthAtAPosition) {
    // a, U+00A0, a lone E2, U+2003, a truncated U+2003
    const std::string text = "a\xC2\xA0\xE2\xE2\x80\x83\xE2\x80";
    // A nonzero length appears only where a complete white-space sequence starts, so a position
    // inside one, a lone lead byte or a truncated sequence gives 0.
    const std::size_t lengths[] = {0, 2, 0, 0, 3, 0, 0, 0, 0};
    ASSERT_EQ(text.size(), std::size(lengths));
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        EXPECT_EQ(white_space_length_at(text, pos), lengths[pos]) << pos;
    }
}

// Blank means empty or made only of white space, not merely free of visible characters.
TEST(WhiteSpace, Blank) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xE3\x80\x80\xC2\xA0"));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(CodePoints, CountAndPrefix) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x90\x8D\x88"; // a é € 𐍈
    EXPECT_EQ(count_code_points(""), 0u);
    EXPECT_EQ(count_code_points(text), 4u);
    // A count past the end clamps to the whole size: asking for 5 of the 4 code points gives 10
    // bytes, the same as 4.
    const std::size_t prefixes[] = {0, 1, 3, 6, 10, 10};
    for (std::size_t count = 0; count < std::size(prefixes); ++count) {
        EXPECT_EQ(code_points_prefix_bytes(text, count), prefixes[count]) << count;
    }
}

TEST(PrintableExcerpt, KeepsPrintableAsciiOnlyAndCuts) {
    EXPECT_EQ(printable_excerpt("1.13.0", 64), "1.13.0");
    EXPECT_EQ(printable_excerpt(std::string("a\nb\0c\x7f\xC3\xA9", 8), 64), "a?b?c???");
    EXPECT_EQ(printable_excerpt("abcdef", 4), "abcd...");
    EXPECT_EQ(printable_excerpt("abcd", 4), "abcd");
}

// The unit is the largest that divides the value exactly: 1536 Ko is not shown as 1.5 Mo, and
// 1048577 is shown in octets because it is not a whole number of Ko.
TEST(ByteCapText, NamesTheCapInTheLargestWholeUnit) {
    EXPECT_EQ(byte_cap_text(512ULL * 1024 * 1024), "512 Mo");
    EXPECT_EQ(byte_cap_text(1024ULL * 1024), "1 Mo");
    EXPECT_EQ(byte_cap_text(256ULL * 1024), "256 Ko");
    EXPECT_EQ(byte_cap_text(1536ULL * 1024), "1536 Ko");
    EXPECT_EQ(byte_cap_text(1024ULL * 1024 + 1), "1048577 octets");
    EXPECT_EQ(byte_cap_text(100), "100 octets");
    EXPECT_EQ(byte_cap_text(0), "0 octets");
}

} // namespace
} // namespace qv::inline core
