/*
 * Checks the Ed25519 signature of a modpack envelope before reading the manifest inside it. The
 * steps run in a fixed order: read the envelope, require a key, require a signature, decode the
 * key, decode the signature, verify, then read the manifest. Each failure returns at once, and
 * each security refusal goes through refuse_for_security, which appends the same French sentence.
 */
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "install/modpack.hpp"

#include <string>

namespace qv::game {

CommandError refuse_for_security(std::string_view reason, std::string_view detail) {
    return fail_with_log(std::string(reason) + " Installation refusée par sécurité.", detail);
}

Result<Modpack> verify_modpack_envelope(std::string_view envelope_text,
                                        std::string_view public_key) {
    auto envelope = read_envelope(envelope_text);
    if (!envelope) {
        return tl::unexpected(fail_with_log("Réponse du serveur inattendue.",
                                            "enveloppe du modpack : " + envelope.error()));
    }
    // A key made only of white space counts as absent and is refused before the envelope is even
    // checked for a signature.
    const std::string_view key_text = trim_white_space(public_key);
    if (key_text.empty()) {
        return tl::unexpected(refuse_for_security("Ce launcher ne sait pas vérifier le modpack.",
                                                  "clé publique absente du binaire"));
    }
    if (!envelope->signature) {
        return tl::unexpected(
            refuse_for_security("Le modpack reçu n'est pas signé.", "signature absente"));
    }
    const auto key = decode_base64(key_text);
    if (!key || !is_valid_ed25519_public_key(*key)) {
        return tl::unexpected(refuse_for_security(
            "La clé de vérification du launcher est invalide.", "clé publique illisible"));
    }
    // The signature must decode to exactly ed25519_signature_size bytes.
    const auto signature = decode_base64(*envelope->signature);
    if (!signature || signature->size() != ed25519_signature_size) {
        return tl::unexpected(
            refuse_for_security("La signature du modpack est illisible.", "signature mal formée"));
    }
    // The signature covers the payload text exactly as received, before any JSON reading, so a
    // change to its spacing or key order fails verification.
    if (!ed25519_verify(*key, envelope->payload, *signature)) {
        return tl::unexpected(
            refuse_for_security("La signature du modpack est invalide.", "signature incorrecte"));
    }
    // The manifest is read only from a payload whose signature has passed.
    auto modpack = read_modpack(envelope->payload);
    if (!modpack) {
        return tl::unexpected(
            fail_with_log("Le modpack reçu est illisible.", "manifeste : " + modpack.error()));
    }
    return std::move(*modpack);
}

} // namespace qv::game
