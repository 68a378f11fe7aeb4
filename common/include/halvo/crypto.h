#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "halvo/error.h"

namespace halvo {

// Raw 32-byte digest.
std::string sha256(std::string_view data);

// Bytes from the system's cryptographic random source.
Result<std::string> randomBytes(size_t count);
// `byteCount` random bytes written URL-safe without "=" (64 bytes give 86 characters).
Result<std::string> randomToken(size_t byteCount);

// The PKCE S256 challenge of a verifier: URL-safe base64 of its SHA-256 digest.
std::string pkceChallenge(std::string_view verifier);

}  // namespace halvo
