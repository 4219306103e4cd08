#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::inline core {

// Byte strings travel as std::string (raw bytes, not text).

// RFC 4648 Base64 with the standard alphabet and padding.
std::string encode_base64(std::string_view bytes);

// Strict decoding: standard alphabet only, padding required, no white space, and the unused bits
// of the last group must be zero, so every byte string has exactly one accepted text. Nothing for
// any other text (URL-safe alphabet, missing "=", line breaks...).
std::optional<std::string> decode_base64(std::string_view text);

// Lower-case hexadecimal, two digits a byte.
std::string encode_hex(std::string_view bytes);

// `count` bytes from the system's cryptographically secure random source; a source that does not
// answer stops the program.
std::string random_bytes(std::size_t count);

// Overwrites the bytes with zeros in a way the compiler keeps, for copies of secrets about to go.
void wipe_bytes(std::string& bytes);

// A secret's bytes, overwritten with zeros when the holder goes; never copied nor moved, so no
// stray copy outlives it.
class WipedBytes {
  public:
    explicit WipedBytes(std::string&& bytes) : bytes_(std::move(bytes)) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { wipe_bytes(bytes_); }

    std::string_view view() const { return bytes_; }

  private:
    std::string bytes_;
};

enum class DigestKind { sha1, sha256, sha512, blake2b512 };

// A digest fed piece by piece (a download hashed as it streams).
class Hasher {
  public:
    explicit Hasher(DigestKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::string_view bytes);
    // The digest's bytes; the hasher is spent afterwards.
    std::string finish();
    // The digest in lower-case hexadecimal; the hasher is spent afterwards.
    std::string finish_hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// One-shot digests of a byte string, in lower-case hexadecimal.
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);

inline constexpr std::size_t ed25519_public_key_size = 32;
inline constexpr std::size_t ed25519_private_key_size = 32;
inline constexpr std::size_t ed25519_signature_size = 64;

// Raw keys: the 32-byte encoded point and the 32-byte seed of RFC 8032.
struct Ed25519KeyPair {
    std::string public_key;
    std::string private_key;
};

Ed25519KeyPair generate_ed25519_key_pair();

// The public key of a 32-byte seed; nothing for another length.
std::optional<std::string> ed25519_public_key_of(std::string_view private_key);

// The 64-byte signature of `message`; nothing when the key is not a 32-byte seed.
std::optional<std::string> ed25519_sign(std::string_view private_key, std::string_view message);

// True when the 32 bytes encode a point of the curve (RFC 8032 5.1.3: y below p and the point
// decompresses).
bool is_valid_ed25519_public_key(std::string_view public_key);

// RFC 8032 verification; false for a key or signature of the wrong size or an invalid key.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

} // namespace qv::inline core
