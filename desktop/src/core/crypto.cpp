#include "core/crypto.hpp"

#include "core/fatal.hpp"

#include <array>
#include <cstdint>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qv::inline core {

namespace {

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
    const auto at = base64_alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

const EVP_MD* digest_of(DigestKind kind) {
    switch (kind) {
    case DigestKind::sha1:
        return EVP_sha1();
    case DigestKind::sha256:
        return EVP_sha256();
    case DigestKind::sha512:
        return EVP_sha512();
    case DigestKind::blake2b512:
        return EVP_blake2b512();
    }
    fatal("type de condensé inconnu");
}

std::string hex_of(const unsigned char* bytes, std::size_t size) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4U]);
        text.push_back(digits[bytes[i] & 15U]);
    }
    return text;
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
    Hasher hasher(kind);
    hasher.update(bytes);
    return hasher.finish_hex();
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct BnCtxDeleter {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
struct BnDeleter {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn new_bn() {
    Bn number(BN_new());
    if (!number) {
        fatal("mémoire épuisée (BIGNUM)");
    }
    return number;
}

Pkey private_key_from_seed(std::string_view seed) {
    if (seed.size() != ed25519_private_key_size) {
        return nullptr;
    }
    return Pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(seed), seed.size()));
}

std::string raw_public_key(EVP_PKEY* key) {
    std::string bytes(ed25519_public_key_size, '\0');
    std::size_t size = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(bytes.data()), &size) !=
            1 ||
        size != ed25519_public_key_size) {
        fatal("clé publique Ed25519 illisible");
    }
    return bytes;
}

} // namespace

// Outside the anonymous namespace: Hasher::State holds one.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

std::string encode_base64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16U) |
            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8U) |
            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        text.push_back(base64_alphabet[(group >> 18U) & 63U]);
        text.push_back(base64_alphabet[(group >> 12U) & 63U]);
        text.push_back(base64_alphabet[(group >> 6U) & 63U]);
        text.push_back(base64_alphabet[group & 63U]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16U;
        if (rest == 2) {
            group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8U;
        }
        text.push_back(base64_alphabet[(group >> 18U) & 63U]);
        text.push_back(base64_alphabet[(group >> 12U) & 63U]);
        text.push_back(rest == 2 ? base64_alphabet[(group >> 6U) & 63U] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            group <<= 6U;
            if (j >= digits) {
                continue;
            }
            const int value = base64_value(text[i + j]);
            if (value < 0) {
                return std::nullopt;
            }
            group |= static_cast<std::uint32_t>(value);
        }
        // Bits that no output byte carries must be zero.
        if ((padding == 1 && last && (group & 0xFFU) != 0) ||
            (padding == 2 && last && (group & 0xFFFFU) != 0)) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>((group >> 16U) & 0xFFU));
        if (digits >= 3) {
            bytes.push_back(static_cast<char>((group >> 8U) & 0xFFU));
        }
        if (digits == 4) {
            bytes.push_back(static_cast<char>(group & 0xFFU));
        }
    }
    return bytes;
}

struct Hasher::State {
    MdCtx context{EVP_MD_CTX_new()};
};

Hasher::Hasher(DigestKind kind) : state_(std::make_unique<State>()) {
    if (!state_->context ||
        EVP_DigestInit_ex(state_->context.get(), digest_of(kind), nullptr) != 1) {
        fatal("condensé indisponible");
    }
}

Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
        fatal("condensé impossible");
    }
}

std::string Hasher::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size) != 1) {
        fatal("condensé impossible");
    }
    return {reinterpret_cast<const char*>(digest.data()), size};
}

std::string Hasher::finish_hex() {
    return encode_hex(finish());
}

std::string sha1_hex(std::string_view bytes) {
    return digest_hex(DigestKind::sha1, bytes);
}
std::string sha256_hex(std::string_view bytes) {
    return digest_hex(DigestKind::sha256, bytes);
}
std::string sha512_hex(std::string_view bytes) {
    return digest_hex(DigestKind::sha512, bytes);
}

std::string encode_hex(std::string_view bytes) {
    return hex_of(bytes_of(bytes), bytes.size());
}

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        fatal("générateur aléatoire indisponible");
    }
    return bytes;
}

void wipe_bytes(std::string& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

Ed25519KeyPair generate_ed25519_key_pair() {
    std::string seed = random_bytes(ed25519_private_key_size);
    auto public_key = ed25519_public_key_of(seed);
    if (!public_key) {
        fatal("clé Ed25519 impossible à créer");
    }
    return {std::move(*public_key), std::move(seed)};
}

std::optional<std::string> ed25519_public_key_of(std::string_view private_key) {
    const Pkey key = private_key_from_seed(private_key);
    if (!key) {
        return std::nullopt;
    }
    return raw_public_key(key.get());
}

std::optional<std::string> ed25519_sign(std::string_view private_key, std::string_view message) {
    const Pkey key = private_key_from_seed(private_key);
    if (!key) {
        return std::nullopt;
    }
    const MdCtx context(EVP_MD_CTX_new());
    std::string signature(ed25519_signature_size, '\0');
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       bytes_of(message), message.size()) != 1 ||
        size != ed25519_signature_size) {
        fatal("signature Ed25519 impossible");
    }
    return signature;
}

// OpenSSL takes any 32 bytes as a public key and only fails at verification, so the encoding is
// checked here: y (little-endian, top bit cleared) below p = 2^255 - 19, and x^2 = (y^2 - 1) /
// (d y^2 + 1) having a root, with x = 0 refused when the sign bit asks for an odd x.
bool is_valid_ed25519_public_key(std::string_view public_key) {
    if (public_key.size() != ed25519_public_key_size) {
        return false;
    }
    std::array<unsigned char, ed25519_public_key_size> y_bytes{};
    for (std::size_t i = 0; i < y_bytes.size(); ++i) {
        y_bytes[i] = static_cast<unsigned char>(public_key[i]);
    }
    const bool odd_x = (y_bytes[31] & 0x80U) != 0;
    y_bytes[31] &= 0x7FU;

    const std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    Bn p = new_bn(), d = new_bn(), y = new_bn(), y2 = new_bn(), u = new_bn(), v = new_bn(),
       w = new_bn(), e = new_bn(), t = new_bn();
    BIGNUM* p_raw = p.get();
    BIGNUM* d_raw = d.get();
    const bool ok =
        ctx && BN_set_bit(p_raw, 255) == 1 && BN_sub_word(p_raw, 19) == 1 &&
        BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y.get()) != nullptr &&
        // d = -121665 / 121666 mod p
        BN_set_word(t.get(), 121666) == 1 &&
        BN_mod_inverse(d_raw, t.get(), p_raw, ctx.get()) != nullptr &&
        BN_set_word(t.get(), 121665) == 1 &&
        BN_mod_mul(d_raw, d_raw, t.get(), p_raw, ctx.get()) == 1 &&
        BN_sub(d_raw, p_raw, d_raw) == 1;
    if (!ok) {
        fatal("calcul sur la courbe Ed25519 impossible");
    }
    if (BN_cmp(y.get(), p_raw) >= 0) {
        return false;
    }
    const bool computed = BN_mod_sqr(y2.get(), y.get(), p_raw, ctx.get()) == 1 &&
                          BN_mod_sub(u.get(), y2.get(), BN_value_one(), p_raw, ctx.get()) == 1 &&
                          BN_mod_mul(v.get(), d_raw, y2.get(), p_raw, ctx.get()) == 1 &&
                          BN_mod_add(v.get(), v.get(), BN_value_one(), p_raw, ctx.get()) == 1 &&
                          BN_mod_inverse(w.get(), v.get(), p_raw, ctx.get()) != nullptr &&
                          BN_mod_mul(w.get(), u.get(), w.get(), p_raw, ctx.get()) == 1;
    if (!computed) {
        fatal("calcul sur la courbe Ed25519 impossible");
    }
    if (BN_is_zero(w.get())) {
        return !odd_x;
    }
    // Euler's criterion: w is a square when w^((p-1)/2) = 1.
    if (BN_sub(e.get(), p_raw, BN_value_one()) != 1 || BN_rshift1(e.get(), e.get()) != 1 ||
        BN_mod_exp(t.get(), w.get(), e.get(), p_raw, ctx.get()) != 1) {
        fatal("calcul sur la courbe Ed25519 impossible");
    }
    return BN_is_one(t.get()) == 1;
}

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
    if (signature.size() != ed25519_signature_size || !is_valid_ed25519_public_key(public_key)) {
        return false;
    }
    const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(public_key),
                                               public_key.size()));
    const MdCtx context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                            message.size()) == 1;
}

} // namespace qv::inline core
