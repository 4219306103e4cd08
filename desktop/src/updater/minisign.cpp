#include "updater/minisign.hpp"

#include "core/crypto.hpp"
#include "core/text.hpp"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::updater {

namespace {

constexpr std::size_t key_id_size = 8;
constexpr std::string_view prehashed_algorithm = "ED";
constexpr std::string_view legacy_algorithm = "Ed";
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

using Refusal = tl::unexpected<std::string>;

struct PublicKey {
    std::string key_id;
    std::string key;
};

struct Signature {
    std::string algorithm;
    std::string key_id;
    std::string signature;
    std::string trusted_comment{};
    std::string global_signature{};
};

qv::Expected<std::vector<std::string_view>, std::string> decoded_lines(std::string_view base64_text,
                                                                       std::string& storage,
                                                                       std::size_t count,
                                                                       std::string_view what) {
    auto decoded = decode_base64(base64_text);
    if (!decoded) {
        return Refusal(std::string(what) + " : Base64 illisible");
    }
    storage = std::move(*decoded);
    auto lines = split_lines(storage);
    if (lines.size() != count || !lines[0].starts_with(untrusted_prefix)) {
        return Refusal(std::string(what) + " : structure de fichier minisign invalide");
    }
    return lines;
}

qv::Expected<PublicKey, std::string> read_public_key(std::string_view text) {
    std::string storage;
    auto lines = decoded_lines(text, storage, 2, "clé publique");
    if (!lines) {
        return Refusal(std::move(lines).error());
    }
    const auto bytes = decode_base64((*lines)[1]);
    if (!bytes || bytes->size() != 2 + key_id_size + ed25519_public_key_size) {
        return Refusal("clé publique : ligne de clé invalide");
    }
    if (bytes->substr(0, 2) != legacy_algorithm) {
        return Refusal("clé publique : algorithme non pris en charge");
    }
    return PublicKey{.key_id = bytes->substr(2, key_id_size),
                     .key = bytes->substr(2 + key_id_size)};
}

qv::Expected<Signature, std::string> read_signature(std::string_view text) {
    std::string storage;
    auto lines = decoded_lines(text, storage, 4, "signature");
    if (!lines) {
        return Refusal(std::move(lines).error());
    }
    const auto bytes = decode_base64((*lines)[1]);
    if (!bytes || bytes->size() != 2 + key_id_size + ed25519_signature_size) {
        return Refusal("signature : ligne de signature invalide");
    }
    Signature signature{.algorithm = bytes->substr(0, 2),
                        .key_id = bytes->substr(2, key_id_size),
                        .signature = bytes->substr(2 + key_id_size)};
    if (signature.algorithm == legacy_algorithm) {
        return Refusal("signature : ancien format minisign « Ed » (sans empreinte BLAKE2b) refusé");
    }
    if (signature.algorithm != prehashed_algorithm) {
        return Refusal("signature : algorithme non pris en charge");
    }
    if (!(*lines)[2].starts_with(trusted_prefix)) {
        return Refusal("signature : commentaire de confiance absent");
    }
    signature.trusted_comment = (*lines)[2].substr(trusted_prefix.size());
    auto global = decode_base64((*lines)[3]);
    if (!global || global->size() != ed25519_signature_size) {
        return Refusal("signature : signature globale invalide");
    }
    signature.global_signature = std::move(*global);
    return signature;
}

std::string failure_text(std::string_view what, int error) {
    return std::string(what) + " : " + std::generic_category().message(error);
}

qv::Expected<std::string, std::string> blake2b_of(int fd) {
    Hasher hasher(DigestKind::blake2b512);
    std::array<char, 64 * 1024> buffer{};
    off_t offset = 0;
    while (true) {
        const ssize_t count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Refusal(failure_text("lecture du paquet", errno));
        }
        if (count == 0) {
            return hasher.finish();
        }
        hasher.update({buffer.data(), static_cast<std::size_t>(count)});
        offset += count;
    }
}

} // namespace

qv::Expected<std::string, std::string>
verify_minisign_file(int file, std::string_view signature_text, std::string_view public_key_text) {
    const auto key = read_public_key(public_key_text);
    if (!key) {
        return Refusal(key.error());
    }
    auto signature = read_signature(signature_text);
    if (!signature) {
        return Refusal(signature.error());
    }
    if (signature->key_id != key->key_id) {
        return Refusal("signature faite avec une autre clé (identifiant " +
                       encode_hex(signature->key_id) + ", attendu " + encode_hex(key->key_id) +
                       ")");
    }
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        return Refusal(failure_text("ouverture du paquet", errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Refusal("le paquet n'est pas un fichier ordinaire");
    }
    if (static_cast<std::uint64_t>(status.st_size) > max_signed_file_bytes) {
        return Refusal("paquet trop volumineux");
    }
    const auto digest = blake2b_of(file);
    if (!digest) {
        return Refusal(digest.error());
    }
    if (!ed25519_verify(key->key, *digest, signature->signature)) {
        return Refusal("signature du paquet invalide");
    }
    if (!ed25519_verify(key->key, signature->signature + signature->trusted_comment,
                        signature->global_signature)) {
        return Refusal("signature globale (commentaire de confiance) invalide");
    }
    return std::move(signature->trusted_comment);
}

} // namespace qv::updater
