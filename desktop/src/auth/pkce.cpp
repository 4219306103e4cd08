/*
 * Makes the proof key and the CSRF state of one sign-in. Random bytes come from OpenSSL's
 * generator, and a failure of that source goes to fatal rather than giving a weaker value. The
 * bytes are encoded as unpadded base64url. The challenge is the SHA-256 digest of the verifier,
 * encoded the same way.
 */
#include "auth/pkce.hpp"

#include "core/fatal.hpp"

#include <array>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace qv::auth {

namespace {

constexpr std::string_view base64url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

template <std::size_t N> std::array<unsigned char, N> random_bytes() {
    std::array<unsigned char, N> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        fatal("la source d'aléa du système ne répond pas");
    }
    return bytes;
}

} // namespace

std::string base64url_no_padding(std::span<const unsigned char> bytes) {
    std::string text;
    // Exact unpadded length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters, and 16 bytes
    // give 22.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // Each full group of 3 bytes forms a 24-bit number that is cut into four 6-bit indexes into
    // the alphabet.
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = (bytes[i] << 16U) | (bytes[i + 1] << 8U) | bytes[i + 2];
        text.push_back(base64url_alphabet[(group >> 18U) & 63U]);
        text.push_back(base64url_alphabet[(group >> 12U) & 63U]);
        text.push_back(base64url_alphabet[(group >> 6U) & 63U]);
        text.push_back(base64url_alphabet[group & 63U]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left over. Missing low bits are zero, and no '=' is added: one byte
        // gives 2 characters and two bytes give 3. For example, 32 bytes are 10 groups plus 2,
        // which makes 40 + 3 = 43 characters.
        const unsigned group = (bytes[i] << 16U) | (rest == 2 ? bytes[i + 1] << 8U : 0U);
        text.push_back(base64url_alphabet[(group >> 18U) & 63U]);
        text.push_back(base64url_alphabet[(group >> 12U) & 63U]);
        if (rest == 2) {
            text.push_back(base64url_alphabet[(group >> 6U) & 63U]);
        }
    }
    return text;
}

std::string pkce_challenge(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The verifier is hashed as the text it is, not as the bytes it encodes.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url_no_padding(digest);
}

PkceCodes make_pkce_codes() {
    PkceCodes codes;
    // The challenge is computed from the verifier's encoded text, so the verifier must be set
    // first.
    codes.verifier = base64url_no_padding(random_bytes<32>());
    codes.challenge = pkce_challenge(codes.verifier);
    return codes;
}

std::string make_csrf_state() {
    return base64url_no_padding(random_bytes<16>());
}

} // namespace qv::auth
