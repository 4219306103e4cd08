#pragma once

#include "core/expected.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::updater {

// The largest file a signature is checked over (the largest launcher package).
inline constexpr std::uint64_t max_signed_file_bytes = 512ULL * 1024 * 1024;

// Checks a minisign signature of the file open at `file` (read whole from its start, whatever its
// offset) and gives its trusted comment, which the global signature vouches for. `signature_text`
// is the Base64 of a minisign signature file (untrusted comment, signature line, trusted comment,
// global signature line), `public_key_text` the Base64 of a minisign public key file (untrusted
// comment, key line).
//
// Accepted: the algorithm "ED" only (Ed25519 over the BLAKE2b-512 digest of the file, which is
// read piece by piece), the signature's key id equal to the key's, a valid signature, and a valid
// global signature over the signature bytes followed by the trusted comment. The legacy "Ed"
// (Ed25519 over the file itself) is refused: the global signature does not cover the algorithm,
// so an "ED" signature relabelled "Ed" verifies over the 64 bytes of the digest it signed.
// Anything else is refused with a French cause for the logs.
qv::Expected<std::string, std::string>
verify_minisign_file(int file, std::string_view signature_text, std::string_view public_key_text);

} // namespace qv::updater
