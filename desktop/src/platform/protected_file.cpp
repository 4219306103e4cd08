/*
 * Seals small files with AES-256-GCM under a per-user key kept in the keyring as hex text.
 * user_key reads that key, or draws and stores one when allowed to create it, while holding a
 * process-wide mutex. seal and open use the key for a single call, and the Key destructor then
 * wipes it. The sealed layout is marker, nonce, ciphertext as long as the plain bytes, then tag;
 * the marker is also authenticated, so changing it makes open fail. protect_bytes falls back to
 * the plain bytes when no key can be had, and unprotect_bytes passes unsealed bytes through
 * unchanged.
 */
#include "platform/protected_file.hpp"

#include "core/app_paths.hpp"
#include "core/console_line.hpp"
#include "core/crypto.hpp"
#include "core/launcher_log.hpp"
#include "platform/secret_store.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qv::platform {

namespace {

// 0xFF never occurs in UTF-8, and a plain-text file is UTF-8. The format version follows.
constexpr std::string_view magic = "\xffQVPF";
// The marker adds the format version to magic. is_protected looks only at magic, so a file with
// another version is still recognised as sealed and refused as an unknown format, not read as
// plain text.
constexpr std::string_view marker = "\xffQVPF\x01";
// 32 bytes is the AES-256 key size, which is why from_hex expects exactly 64 hex characters.
constexpr std::size_t key_bytes = 32;
// A fresh 12-byte nonce is drawn for each seal and stored right after the marker.
constexpr std::size_t nonce_bytes = 12;
// The GCM tag is stored as the last 16 bytes of the sealed text.
constexpr std::size_t tag_bytes = 16;
constexpr std::string_view key_user = "file-protection-key";

// The key stays in memory only as long as one call needs it.
struct Key {
    std::array<unsigned char, key_bytes> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // The key lives behind a unique_ptr and cannot be copied, so only one copy exists, and it is
    // wiped when the call drops it.
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Only lowercase digits are accepted, so key text with uppercase letters is treated as unreadable.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool from_hex(std::string_view text, Key& key) {
    if (text.size() != key.bytes.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // For example, the pair "a3" gives 10 << 4 | 3 = 163.
        key.bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Two threads that find no key must not each create one: the second would replace the first,
// and whatever the first sealed could never be opened again.
std::mutex& key_mutex() {
    static std::mutex mutex;
    return mutex;
}

enum class KeyNeed { existing, create_if_missing };

qv::Expected<std::unique_ptr<Key>, std::string> user_key(KeyNeed need) {
    // The lock covers everything from the lookup through the store. A concurrent caller therefore
    // sees either no key or the one that was stored.
    std::lock_guard lock(key_mutex());
    auto key = std::make_unique<Key>();
    auto found = lookup_secret(app_identifier, key_user);
    if (!found) {
        return tl::unexpected(found.error());
    }
    if (found->has_value()) {
        const bool read = from_hex(**found, *key);
        // The hex text is wiped as soon as it has been parsed, whether or not parsing worked.
        OPENSSL_cleanse((*found)->data(), (*found)->size());
        if (!read) {
            return tl::unexpected(std::string("clé de protection illisible dans le trousseau"));
        }
        return key;
    }
    // Opening never creates a key, because a new key could not open what an earlier one sealed.
    if (need == KeyNeed::existing) {
        return tl::unexpected(std::string("clé de protection absente du trousseau"));
    }
    if (RAND_bytes(key->bytes.data(), static_cast<int>(key->bytes.size())) != 1) {
        return tl::unexpected(std::string("tirage de la clé de protection impossible"));
    }
    std::string hex =
        encode_hex({reinterpret_cast<const char*>(key->bytes.data()), key->bytes.size()});
    auto stored = store_secret(app_identifier, key_user, hex);
    // The hex copy of the new key is wiped whether or not the keyring accepted it.
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!stored) {
        return tl::unexpected(stored.error());
    }
    return key;
}

void note_keyring_unavailable(std::string_view cause) {
    static std::once_flag once;
    // Thanks to call_once, only the first cause is printed and logged in each process; later
    // keyring failures stay silent.
    std::call_once(once, [cause] {
        write_console_line("[trousseau] indisponible : ", cause);
        append_launcher_log_str(keyring_unavailable_log_line);
    });
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytes_of(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

qv::Expected<std::string, std::string> seal(const Key& key, std::string_view plain) {
    const std::string crypto_failure = "chiffrement impossible (OpenSSL)";
    std::string sealed(marker);
    // For example, 100 plain bytes give marker.size() + 12 + 100 + 16 bytes. The nonce is written
    // right after the marker, followed by the ciphertext and then the tag.
    sealed.resize(marker.size() + nonce_bytes + plain.size() + tag_bytes);
    unsigned char* nonce = bytes_of(sealed) + marker.size();
    unsigned char* body = nonce + nonce_bytes;
    if (RAND_bytes(nonce, static_cast<int>(nonce_bytes)) != 1) {
        return tl::unexpected(crypto_failure);
    }
    CipherPtr context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The first update, with null output, feeds the marker as authenticated data only. GCM's final
    // step writes no bytes, so body + plain.size() is where the tag goes.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) !=
            1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(marker),
                          static_cast<int>(marker.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), body, &length, bytes_of(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), body + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_bytes),
                            body + plain.size()) != 1) {
        return tl::unexpected(crypto_failure);
    }
    return sealed;
}

qv::Expected<std::string, std::string> open(const Key& key, std::string_view sealed) {
    // open needs sealed to be at least marker, nonce and tag long, or the body length computed
    // here would wrap around; unprotect_bytes checks this before calling.
    const std::string_view nonce = sealed.substr(marker.size(), nonce_bytes);
    const std::string_view body = sealed.substr(
        marker.size() + nonce_bytes, sealed.size() - marker.size() - nonce_bytes - tag_bytes);
    // The tag is copied into a mutable string because the SET_TAG control takes a non-const
    // pointer.
    std::string tag(sealed.substr(sealed.size() - tag_bytes));
    std::string plain(body.size(), '\0');
    CipherPtr context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(),
                           bytes_of(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(marker),
                          static_cast<int>(marker.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), bytes_of(plain), &length, bytes_of(body),
                          static_cast<int>(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_bytes),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + length, &length) != 1) {
        // The tag is verified only by the final step, after plain may already hold decrypted
        // bytes. Those bytes are wiped before the failure is returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return tl::unexpected(std::string("fichier protégé altéré ou scellé avec une autre clé"));
    }
    return plain;
}

} // namespace

bool is_protected(std::string_view stored) {
    return stored.starts_with(magic);
}

qv::Expected<std::string, std::string> protect_bytes(std::string_view plain) {
    auto key = user_key(KeyNeed::create_if_missing);
    if (!key) {
        note_keyring_unavailable(key.error());
        // Falling back counts as success: the caller receives the plain bytes, not an error.
        return std::string(plain);
    }
    return seal(**key, plain);
}

qv::Expected<std::string, std::string> unprotect_bytes(std::string_view stored) {
    if (!is_protected(stored)) {
        return std::string(stored);
    }
    if (!stored.starts_with(marker)) {
        // The bytes start with magic but not the full marker, meaning another format version.
        return tl::unexpected(std::string("fichier protégé d'un format inconnu"));
    }
    if (stored.size() < marker.size() + nonce_bytes + tag_bytes) {
        // The size check guards open's arithmetic. An empty body is allowed, since an empty file
        // seals to marker, nonce and tag alone.
        return tl::unexpected(std::string("fichier protégé tronqué"));
    }
    auto key = user_key(KeyNeed::existing);
    if (!key) {
        return tl::unexpected("clé de protection indisponible : " + key.error());
    }
    return open(**key, stored);
}

} // namespace qv::platform
