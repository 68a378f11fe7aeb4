#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace halvo {

// Standard base64 alphabet with "=" padding.
std::string base64Encode(std::string_view data);
// Accepts only canonical padded standard base64; anything else gives nothing.
std::optional<std::string> base64Decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), without "=".
std::string base64UrlEncode(std::string_view data);

// Lower-case hex; decoding accepts either case.
std::string hexEncode(std::string_view data);
std::optional<std::string> hexDecode(std::string_view text);

// One query component: unreserved characters stay, a space becomes "+",
// everything else is percent-encoded.
std::string queryEscape(std::string_view text);
// "a=1&b=2" with both sides escaped; pairs are written in the order given.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

// For text placed in HTML content or a double- or single-quoted attribute.
std::string htmlEscape(std::string_view text);

// Raw 32-byte digest.
std::string sha256(std::string_view data);

// Bytes from the system's cryptographic random source.
Result<std::string> randomBytes(size_t count);
// `byteCount` random bytes written URL-safe without "=" (64 bytes give 86 characters).
Result<std::string> randomString(size_t byteCount);

// The PKCE S256 challenge of a verifier: URL-safe base64 of its SHA-256 digest.
std::string pkceChallenge(std::string_view verifier);

}  // namespace halvo
