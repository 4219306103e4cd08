/*
 * Tests three pure helpers used to build and clean content: absolutize_content_images prefixes
 * picture paths found inside JSON with the API base, is_article_slug decides which slugs are
 * accepted, and encode_path_segment percent-encodes text so it can stand as one URL path segment.
 * None of these tests touch the network.
 */
#include "core/percent_encoding.hpp"
#include "portal/article_slug.hpp"
#include "portal/picture_addresses.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv::portal {
namespace {

// The base has no trailing slash, so the rewritten address is base plus the path, joined without
// an extra separator.
constexpr const char* base = "https://api.quorvel.fr";

// Only a string under a key spelled exactly "src" or "image" is rewritten, and only when it begins
// with "/content/images/" including the final slash. Keys are matched at any depth of nested
// objects. Bare strings in an array, a top-level string, a different case of "Images" and an
// already absolute address all stay as they are.
TEST(ContentImages, RewriteOnlyPicturePathsUnderSrcOrImage) {
    struct Case {
        json value;
        json expected;
    };
    const std::string absolute = std::string(base) + "/content/images/a.webp";
    const std::vector<Case> cases = {
        {{{"image", "/content/images/a.webp"}}, {{"image", absolute}}},
        {{{"src", "/content/images/a.webp"}}, {{"src", absolute}}},
        {{{"image", "/content/images"}}, {{"image", "/content/images"}}},
        {{{"image", "/content/Images/a.webp"}}, {{"image", "/content/Images/a.webp"}}},
        {{{"url", "/content/images/a.webp"}}, {{"url", "/content/images/a.webp"}}},
        {{{"Image", "/content/images/a.webp"}}, {{"Image", "/content/images/a.webp"}}},
        {{{"image", 5}}, {{"image", 5}}},
        {json::array({"/content/images/a.webp"}), json::array({"/content/images/a.webp"})},
        {{{"src", {{"image", "/content/images/a.webp"}}}}, {{"src", {{"image", absolute}}}}},
        {{{"a", {{{"b", {{{"src", "/content/images/a.webp"}}}}}}}},
         {{"a", {{{"b", {{{"src", absolute}}}}}}}}},
        {"/content/images/a.webp", "/content/images/a.webp"},
        {{{"image", absolute}}, {{"image", absolute}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dump_compact(c.value));
        json value = c.value;
        absolutize_content_images(value, base);
        EXPECT_EQ(dump_compact(value), dump_compact(c.expected));
        // A second pass changes nothing more.
        absolutize_content_images(value, base);
        EXPECT_EQ(dump_compact(value), dump_compact(c.expected));
    }
}

// Only ASCII letters, digits and '-' are allowed, and at least one is required. The empty string,
// dots, slashes, spaces, '%', '_', control characters and non-ASCII letters are refused.
TEST(ArticleSlug, AcceptsAsciiLettersDigitsAndDashesOnly) {
    for (const char* slug : {"a", "season-5", "Saison-6-Candidatures", "-", "0"}) {
        EXPECT_TRUE(is_article_slug(slug)) << slug;
    }
    for (const char* slug : {"", "a/b", ".", "..", "a_b", "a b", "a?b", "é", "a\nb", "a%20"}) {
        EXPECT_FALSE(is_article_slug(slug)) << slug;
    }
}

// Unreserved characters, sub-delimiters, ':' and '@' are kept, and everything else is encoded byte
// by byte in uppercase hex. For example, é is the two UTF-8 bytes C3 A9, giving "%C3%A9". "." and
// ".." are fully encoded because unencoded they would act as dot segments, while "..." is an
// ordinary name and stays as it is.
TEST(PathSegment, EncodesWhatASegmentCannotHold) {
    EXPECT_EQ(encode_path_segment("Az09-._~!$&'()*+,;=:@"), "Az09-._~!$&'()*+,;=:@");
    EXPECT_EQ(encode_path_segment("a/b?c#d[e]%"), "a%2Fb%3Fc%23d%5Be%5D%25");
    EXPECT_EQ(encode_path_segment("é \x7f"), "%C3%A9%20%7F");
    EXPECT_EQ(encode_path_segment("."), "%2E");
    EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
    EXPECT_EQ(encode_path_segment("..."), "...");
    EXPECT_EQ(encode_path_segment(""), "");
}

} // namespace
} // namespace qv::portal
