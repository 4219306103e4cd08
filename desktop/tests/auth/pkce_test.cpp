/*
 * Checks the PKCE helpers: unpadded base64url encoding of fixed byte inputs, the S256 challenge of
 * a known verifier, and that fresh verifiers, challenges and CSRF states have the right lengths
 * and alphabet, match each other and do not repeat over 50 draws.
 */
#include "auth/pkce.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace qv::auth {
namespace {

bool in_base64url_alphabet(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(Base64Url, EncodesWithoutPaddingInTheUrlAlphabet) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string text;
    };
    // Inputs of 1 and 2 bytes check that no '=' padding is added, and the three high bytes give
    // 6-bit groups 62 and 63, which must come out as '-' and '_'.
    const std::vector<Case> cases = {
        {{}, ""},
        {{'f'}, "Zg"},
        {{'f', 'o'}, "Zm8"},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0xFB, 0xFF, 0xBF}, "-_-_"},
        {{0xFF}, "_w"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64url_no_padding(c.bytes), c.text);
    }
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, CodesAndStateHaveTheirLengthsAndAreFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const PkceCodes codes = make_pkce_codes();
        const std::string state = make_csrf_state();
        // 43 unpadded characters is the length of 32 bytes (32 × 8 / 6 = 42.67, rounded up), the
        // size of a SHA-256 digest, and 22 is that of 16 bytes (128 / 6 = 21.33).
        EXPECT_EQ(codes.verifier.size(), 43U);
        EXPECT_EQ(codes.challenge.size(), 43U);
        EXPECT_EQ(state.size(), 22U);
        EXPECT_TRUE(in_base64url_alphabet(codes.verifier)) << codes.verifier;
        EXPECT_TRUE(in_base64url_alphabet(codes.challenge)) << codes.challenge;
        EXPECT_TRUE(in_base64url_alphabet(state)) << state;
        EXPECT_EQ(codes.challenge, pkce_challenge(codes.verifier));
        // Verifiers and states share one set, but their lengths differ, so a failed insert means
        // the same kind of value came out twice.
        EXPECT_TRUE(seen.insert(codes.verifier).second);
        EXPECT_TRUE(seen.insert(state).second);
    }
}

} // namespace
} // namespace qv::auth
