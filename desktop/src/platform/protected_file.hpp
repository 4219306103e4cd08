#pragma once

#include "core/expected.hpp"

#include <string>
#include <string_view>

namespace qv::platform {

// Per-user protection of small secret files: AES-256-GCM under a random key kept in the system
// keyring, created on first use. Sealed bytes start with a marker that no plain-text file can
// start with (a byte that is never valid UTF-8), so files written in plain text by earlier
// versions are told apart and still read.

inline constexpr std::string_view keyring_unavailable_log_line =
    "Trousseau du système indisponible : jetons enregistrés en clair, lisibles par ce seul compte.";

// The bytes to write to disk. When no key can be had from the keyring, they are the plain bytes
// (the caller writes them owner-only), and the launcher log says so once per process. Fails only
// when the crypto library fails.
qv::Expected<std::string, std::string> protect_bytes(std::string_view plain);

// Opens sealed bytes; anything else is a plain-text file and comes back unchanged. Fails, with a
// text for the console, when sealed bytes cannot be opened (keyring unavailable, key missing,
// damaged file); the file is left for a later try.
qv::Expected<std::string, std::string> unprotect_bytes(std::string_view stored);

bool is_protected(std::string_view stored);

} // namespace qv::platform
