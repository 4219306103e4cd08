#include "core/crypto.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace qv::inline core {
namespace {

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {"\xfb\xff", "+/8="}};
    for (const Case& c : cases) {
        EXPECT_EQ(encode_base64(c.bytes), c.text);
        EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RefusesEveryNonCanonicalForm) {
    for (const char* text : {"Zg", "Zg=", "Zm8", "-_8=", "Zm9v\n", " Zm9v", "Zm9v ", "Zm 9v",
                             "Zh==", "Zm9=", "Z===", "====", "Zg==Zm9v", "Zm=v", "Zm9v="}) {
        EXPECT_EQ(decode_base64(text), std::nullopt) << text;
    }
}

TEST(Hex, TwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(encode_hex(""), "");
    EXPECT_EQ(encode_hex(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffersEachTime) {
    EXPECT_EQ(random_bytes(0), "");
    const std::string first = random_bytes(32);
    const std::string second = random_bytes(32);
    EXPECT_EQ(first.size(), 32U);
    EXPECT_NE(first, second);
}

TEST(WipeBytes, LeavesZerosOfTheSameLength) {
    std::string secret = "a secret of more than fifteen bytes";
    const std::size_t size = secret.size();
    wipe_bytes(secret);
    EXPECT_EQ(secret, std::string(size, '\0'));
}

TEST(Digests, MatchKnownValuesOneShotAndStreamed) {
    EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha512_hex("abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    Hasher streamed(DigestKind::sha256);
    streamed.update("a");
    streamed.update("");
    streamed.update("bc");
    EXPECT_EQ(streamed.finish_hex(), sha256_hex("abc"));

    // RFC 7693, appendix A.
    Hasher blake2b(DigestKind::blake2b512);
    blake2b.update("ab");
    blake2b.update("c");
    EXPECT_EQ(encode_hex(blake2b.finish()),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// RFC 8032, section 7.1, tests 1 and 2.
struct Rfc8032Vector {
    std::string seed;
    std::string public_key;
    std::string message;
    std::string signature;
};

const Rfc8032Vector rfc_vectors[] = {
    {from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
     from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
     from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
              "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
    {from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"),
     from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), "\x72",
     from_hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
};

TEST(Ed25519, SignsAndVerifiesTheRfcVectors) {
    for (const auto& v : rfc_vectors) {
        EXPECT_EQ(ed25519_public_key_of(v.seed), v.public_key);
        EXPECT_EQ(ed25519_sign(v.seed, v.message), v.signature);
        EXPECT_TRUE(ed25519_verify(v.public_key, v.message, v.signature));
        EXPECT_FALSE(ed25519_verify(v.public_key, v.message + "x", v.signature));
        std::string flipped = v.signature;
        flipped[10] = static_cast<char>(flipped[10] ^ 1);
        EXPECT_FALSE(ed25519_verify(v.public_key, v.message, flipped));
        EXPECT_FALSE(ed25519_verify(v.public_key, v.message, v.signature.substr(0, 63)));
    }
}

TEST(Ed25519, GeneratedPairsSignForTheirOwnKeyOnly) {
    const Ed25519KeyPair a = generate_ed25519_key_pair();
    const Ed25519KeyPair b = generate_ed25519_key_pair();
    ASSERT_EQ(a.public_key.size(), 32U);
    ASSERT_EQ(a.private_key.size(), 32U);
    EXPECT_NE(a.private_key, b.private_key);
    const auto signature = ed25519_sign(a.private_key, "payload");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ed25519_verify(a.public_key, "payload", *signature));
    EXPECT_FALSE(ed25519_verify(b.public_key, "payload", *signature));
    EXPECT_EQ(ed25519_sign("short", "payload"), std::nullopt);
    EXPECT_EQ(ed25519_public_key_of(std::string(31, 'k')), std::nullopt);
}

TEST(Ed25519, TellsEncodedPointsFromOtherBytes) {
    for (const auto& v : rfc_vectors) {
        EXPECT_TRUE(is_valid_ed25519_public_key(v.public_key));
    }
    // y = 1 is the neutral point (x = 0); asking for an odd x = 0 is refused.
    std::string neutral(32, '\0');
    neutral[0] = 1;
    EXPECT_TRUE(is_valid_ed25519_public_key(neutral));
    neutral[31] = static_cast<char>(0x80);
    EXPECT_FALSE(is_valid_ed25519_public_key(neutral));
    // y = p is not below p.
    std::string p_itself(32, static_cast<char>(0xff));
    p_itself[0] = static_cast<char>(0xed);
    p_itself[31] = 0x7f;
    EXPECT_FALSE(is_valid_ed25519_public_key(p_itself));
    // y = 2 has no x on the curve.
    std::string no_root(32, '\0');
    no_root[0] = 2;
    EXPECT_FALSE(is_valid_ed25519_public_key(no_root));
    EXPECT_FALSE(ed25519_verify(no_root, "", rfc_vectors[0].signature));
    EXPECT_FALSE(is_valid_ed25519_public_key(std::string(31, '\0')));
}

} // namespace
} // namespace qv::inline core
