#pragma once

#include "core/command_error.hpp"
#include "core/crypto.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/shared_states.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace qv::admin {

// The host's Ed25519 key that signs the published modpack. Its 32-byte seed lives only in the
// system keyring, as standard Base64, under this service and user name; every use reads it again
// and wipes it once done.
inline constexpr std::string_view signing_key_service = "com.quorvel.portal";
inline constexpr std::string_view signing_key_user = "manifest-signing-key";

class SigningKey {
  public:
    // Nothing unless `seed` is 32 bytes.
    static std::unique_ptr<SigningKey> from_seed(std::string&& seed);

    const std::string& public_key() const { return public_key_; }
    // The Base64 of the signature of these exact bytes.
    std::string sign(std::string_view bytes) const;

  private:
    SigningKey(std::string&& seed, std::string public_key);

    WipedBytes seed_;
    std::string public_key_;
};

// The keyring's entry as a key: null when the keyring holds no entry, or one that is not the
// Base64 of a 32-byte seed; the keyring's own fault text when it cannot be opened or read.
qv::Expected<std::unique_ptr<SigningKey>, std::string> read_signing_key_entry();

// The stored key, or null. A keyring that cannot be read is logged ("Trousseau du système
// inaccessible.") and counts as no key.
std::unique_ptr<SigningKey> load_signing_key();

// {"publicKey": the stored key's public half in Base64, or null}. Never fails.
json admin_signing_status();

// Creates the key and stores it: {"publicKey": ...}. Only when the keyring answered that it holds
// no key: an existing key is refused ("Une clé de signature existe déjà."), and a keyring that
// cannot be read is reported ("Trousseau du système inaccessible.") with its entry left alone.
// Calls made at the same time run one after the other, so only the first creates a key.
Result<json> admin_signing_generate();

// Publishes the staff's draft on the release or beta channel: the community API prepares the
// manifest (and its variants), the host's key signs their exact bytes, and the signed texts go
// back. Before anything is signed, each prepared text is read and validated as every launcher
// reads a received modpack: a text that is no manifest, or the first fault of one, fails the
// command. Nothing is published unsigned: without a usable key the command fails before the second
// request. The answer is the publish reply unchanged.
Result<json> admin_publish(const AuthConfig& config, SessionState& session, bool beta,
                           std::string_view bump);

} // namespace qv::admin
