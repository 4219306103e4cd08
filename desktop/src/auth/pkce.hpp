#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qv::auth {

// RFC 4648 base64url, without padding.
std::string base64url_no_padding(std::span<const unsigned char> bytes);

// The proof key of one authorization-code sign-in (RFC 7636, method S256).
struct PkceCodes {
    std::string verifier;  // 32 random bytes, base64url: 43 characters
    std::string challenge; // SHA-256 of the verifier's text, base64url: 43 characters
};

PkceCodes make_pkce_codes();

// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// The CSRF token of one sign-in: 16 random bytes, base64url, 22 characters.
std::string make_csrf_state();

} // namespace qv::auth
