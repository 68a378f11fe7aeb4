#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "halvo/crypto.h"
#include "halvo/encoding.h"

namespace sim {

using Clock = std::chrono::system_clock;

std::string randomToken(size_t bytes = 24);  // URL-safe base64 of random bytes
std::string newUuid();                       // random version-4 UUID, lowercase
// From the library shared with the shell: base64url without "=" (decoding takes only
// the canonical spelling) and the raw SHA-256 digest.
inline std::string base64Url(std::string_view bytes) { return halvo::base64UrlEncode(bytes); }
using halvo::base64UrlDecode;
using halvo::sha256;
std::string hmacSha256(std::string_view key, std::string_view bytes);
bool constantTimeEqual(std::string_view left, std::string_view right);

std::string isoTime(Clock::time_point instant, bool millis = false);  // UTC, "Z"
std::optional<Clock::time_point> parseIsoTime(std::string_view text);
std::string isoNow();

// Strict percent-decoding: a '%' not followed by two hex digits fails.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
std::string percentEncode(std::string_view text);
// HTML escaping is the shared one (halvo/encoding.h), as the shell uses it.
using halvo::htmlEscape;
std::string lower(std::string_view text);

}  // namespace sim
