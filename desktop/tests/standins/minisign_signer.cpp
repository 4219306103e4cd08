#include "standins/minisign_signer.hpp"

#include "core/crypto.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "standins/community_api.hpp"

#include <stdexcept>
#include <sys/utsname.h>

namespace qv::standins {

namespace {

constexpr std::size_t key_id_size = 8;

} // namespace

std::string release_trusted_comment(std::string_view version) {
    utsname system{};
    if (::uname(&system) != 0) {
        throw std::runtime_error("uname failed");
    }
    return "quorvel-portal " + std::string(version) + " linux " + system.machine;
}

MinisignTestKey update_test_key() {
    const auto file = CommunityApiStandin::sample_content_folder() / "test-update-signing-key.b64";
    const auto text = read_regular_file(file, max_state_file_bytes, LinkRule::follow);
    const auto bytes = text ? decode_base64(trim_white_space(*text)) : std::nullopt;
    if (!bytes || bytes->size() != key_id_size + ed25519_private_key_size) {
        throw std::runtime_error("update signing key unreadable: " + file.string());
    }
    const std::string seed = bytes->substr(key_id_size);
    return {.key_id = bytes->substr(0, key_id_size),
            .seed = seed,
            .public_key = ed25519_public_key_of(seed).value()};
}

MinisignTestKey random_minisign_key() {
    const Ed25519KeyPair pair = generate_ed25519_key_pair();
    return {.key_id = random_bytes(key_id_size),
            .seed = pair.private_key,
            .public_key = pair.public_key};
}

std::string minisign_public_key_text(const MinisignTestKey& key) {
    return encode_base64("untrusted comment: minisign public key " + encode_hex(key.key_id) + "\n" +
                         encode_base64("Ed" + key.key_id + key.public_key) + "\n");
}

std::string minisign_signature_text(const MinisignTestKey& key, std::string_view message,
                                    const MinisignSigning& signing) {
    std::string algorithm = "Ed";
    std::string signed_bytes(message);
    if (signing.algorithm == MinisignAlgorithm::prehashed) {
        algorithm = "ED";
        Hasher hasher(DigestKind::blake2b512);
        hasher.update(message);
        signed_bytes = hasher.finish();
    }
    const std::string signature = ed25519_sign(key.seed, signed_bytes).value();
    const std::string global = ed25519_sign(key.seed, signature + signing.trusted_comment).value();
    return encode_base64(
        "untrusted comment: signature from minisign secret key\n" +
        encode_base64(signing.written_algorithm.value_or(algorithm) + key.key_id + signature) +
        "\ntrusted comment: " + signing.written_comment.value_or(signing.trusted_comment) + "\n" +
        encode_base64(global) + "\n");
}

} // namespace qv::standins
