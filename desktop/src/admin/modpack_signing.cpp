#include "admin/modpack_signing.hpp"

#include "admin/admin_request.hpp"
#include "core/record_reader.hpp"
#include "install/modpack.hpp"
#include "platform/secret_store.hpp"

#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::admin {

namespace {

CommandError keyring_unreachable(std::string_view fault) {
    return fail_with_log("Trousseau du système inaccessible.", "trousseau : " + std::string(fault));
}

// What the prepare request answers: the manifest text to sign, and texts to sign beside it.
struct PreparedPublication {
    std::string payload;
    json variants;
};

constexpr auto prepared_shape = record_shape<PreparedPublication>(
    "struct PreparedPublication",
    required_member("payload", &PreparedPublication::payload, read_string),
    defaulted_member("variants", &PreparedPublication::variants, read_json_value));

// Every text the key signs is a manifest that some players' launchers will read and validate:
// the first one they would refuse stops the publication, its first fault named.
Result<void> check_as_launchers_would(const PreparedPublication& prepared) {
    std::vector<std::string_view> texts = {prepared.payload};
    if (prepared.variants.is_object()) {
        for (const json& text : prepared.variants) {
            if (text.is_string()) {
                texts.emplace_back(text.get_ref<const std::string&>());
            }
        }
    }
    for (const std::string_view text : texts) {
        auto modpack = game::read_modpack(text);
        if (!modpack) {
            return tl::unexpected(fail_with_log("Réponse du serveur inattendue.",
                                                "publication : manifeste : " + modpack.error()));
        }
        if (auto fault = game::find_modpack_fault(*modpack)) {
            return tl::unexpected(fail_with_log(
                "Publication refusée : le launcher des joueurs refuserait ce modpack. " + *fault,
                "publication refusée : " + *fault));
        }
    }
    return {};
}

json signed_text(std::string_view text, const SigningKey& key) {
    json entry = json::object();
    entry["payload"] = text;
    entry["signature"] = key.sign(text);
    return entry;
}

} // namespace

SigningKey::SigningKey(std::string&& seed, std::string public_key)
    : seed_(std::move(seed)), public_key_(std::move(public_key)) {}

std::unique_ptr<SigningKey> SigningKey::from_seed(std::string&& seed) {
    WipedBytes held(std::move(seed));
    auto public_key = ed25519_public_key_of(held.view());
    if (held.view().size() != ed25519_private_key_size || !public_key) {
        return nullptr;
    }
    std::string copy(held.view());
    return std::unique_ptr<SigningKey>(new SigningKey(std::move(copy), std::move(*public_key)));
}

std::string SigningKey::sign(std::string_view bytes) const {
    return encode_base64(ed25519_sign(seed_.view(), bytes).value());
}

qv::Expected<std::unique_ptr<SigningKey>, std::string> read_signing_key_entry() {
    auto found = platform::lookup_secret(signing_key_service, signing_key_user);
    if (!found) {
        return tl::unexpected(std::move(found).error());
    }
    if (!*found) {
        return nullptr;
    }
    const WipedBytes text(std::move(**found));
    auto seed = decode_base64(text.view());
    if (!seed) {
        return nullptr;
    }
    return SigningKey::from_seed(std::move(*seed));
}

std::unique_ptr<SigningKey> load_signing_key() {
    auto key = read_signing_key_entry();
    if (!key) {
        // Logged as it is made; the callers take it as no key.
        static_cast<void>(keyring_unreachable(key.error()));
        return nullptr;
    }
    return std::move(*key);
}

json admin_signing_status() {
    const auto key = load_signing_key();
    return {{"publicKey", key ? json(encode_base64(key->public_key())) : json(nullptr)}};
}

Result<json> admin_signing_generate() {
    // Two calls at once would both find no key and store two: the second waits for the first,
    // then finds its key.
    static std::mutex generating;
    const std::lock_guard lock(generating);
    auto existing = read_signing_key_entry();
    if (!existing) {
        return tl::unexpected(keyring_unreachable(existing.error()));
    }
    if (*existing) {
        return tl::unexpected(
            fail_with_log("Une clé de signature existe déjà.", "clé déjà présente"));
    }
    Ed25519KeyPair pair = generate_ed25519_key_pair();
    const WipedBytes seed(std::move(pair.private_key));
    const WipedBytes text(encode_base64(seed.view()));
    if (auto stored = platform::store_secret(signing_key_service, signing_key_user, text.view());
        !stored) {
        return tl::unexpected(fail_with_log("Impossible d'enregistrer la clé de signature.",
                                            "trousseau : " + stored.error()));
    }
    return json{{"publicKey", encode_base64(pair.public_key)}};
}

Result<json> admin_publish(const AuthConfig& config, SessionState& session, bool beta,
                           std::string_view bump) {
    auto token = current_access_token(session);
    if (!token) {
        return tl::unexpected(std::move(token).error());
    }
    const json request = {{"channel", beta ? "beta" : "release"}, {"bump", bump}};
    auto reply = admin_request(config, *token, HttpMethod::post, "/admin/modpack/publish/prepare",
                               {}, AdminBody::of_json(request));
    if (!reply) {
        return reply;
    }
    auto prepared = read_record(*reply, prepared_shape);
    if (!prepared) {
        return tl::unexpected(
            fail_with_log("Réponse du serveur inattendue.", "publication : payload absent"));
    }
    if (auto checked = check_as_launchers_would(*prepared); !checked) {
        return tl::unexpected(std::move(checked).error());
    }
    const auto key = load_signing_key();
    if (!key) {
        return tl::unexpected(fail_with_log(
            "Le serveur exige un modpack signé : créez d'abord votre clé de signature (carte « "
            "Signature du modpack »).",
            "publication : clé de signature absente"));
    }
    json variants = json::object();
    if (prepared->variants.is_object()) {
        for (const auto& [name, text] : prepared->variants.items()) {
            if (text.is_string()) {
                variants[name] = signed_text(text.get<std::string>(), *key);
            }
        }
    }
    json body = signed_text(prepared->payload, *key);
    body["variants"] = std::move(variants);
    return admin_request(config, *token, HttpMethod::post, "/admin/modpack/publish", {},
                         AdminBody::of_json(std::move(body)));
}

} // namespace qv::admin
