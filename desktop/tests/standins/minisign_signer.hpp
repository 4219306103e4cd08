#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::standins {

// A minisign signing key for tests: the 8-byte key id, the Ed25519 seed and its public key.
struct MinisignTestKey {
    std::string key_id;
    std::string seed;
    std::string public_key;
};

// The fixed test key of content/test-update-signing-key.b64 (the Base64 of the key id followed
// by the seed), whose public key file the test builds carry as their update key.
MinisignTestKey update_test_key();

// A key with a fresh seed and key id.
MinisignTestKey random_minisign_key();

// The Base64 of the key's minisign public key file.
std::string minisign_public_key_text(const MinisignTestKey& key);

enum class MinisignAlgorithm { prehashed /* "ED" */, legacy /* "Ed" */ };

// The trusted comment that `make package` signs a launcher release of `version` with on this
// machine: "quorvel-portal <version> linux <uname -m>".
std::string release_trusted_comment(std::string_view version);

struct MinisignSigning {
    MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
    std::string trusted_comment = "timestamp:1765800000\tfile:Quorvel";
    // Written in the file in place of the signed trusted comment (an edited comment).
    std::optional<std::string> written_comment{};
    // Written in the file in place of the algorithm it was signed with (a relabelled signature).
    std::optional<std::string> written_algorithm{};
};

// The Base64 of a minisign signature file of `message`.
std::string minisign_signature_text(const MinisignTestKey& key, std::string_view message,
                                    const MinisignSigning& signing = {});

} // namespace qv::standins
