/*
 * Converts bytes to and from the text forms used in storage, URLs, forms and HTML, and makes
 * digests and random strings. Both base64 writers share one routine that differs by alphabet and
 * padding. The decoders refuse a malformed text whole instead of returning the part read so far.
 * The random string and the PKCE challenge are built from the raw-byte functions and the URL-safe
 * base64 writer.
 */
#include "encoding.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

namespace halvo {
namespace {

constexpr std::string_view standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Packs three bytes into 24 bits and writes them as four 6-bit indexes; one or two bytes left over
// give two or three characters. "Ma" is 0x4d6100 once packed, with indexes 19, 22 and 4, hence
// "TWE=", or "TWE" without padding.
std::string encode64(std::string_view data, std::string_view alphabet, bool pad) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts matter where char is signed: a byte from 0x80 up would be sign-extended and
        // overwrite the bits of its neighbours.
        uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    size_t rest = data.size() - i;
    if (rest == 1) {
        uint32_t n = uint8_t(data[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

}  // namespace

std::string base64Encode(std::string_view data) { return encode64(data, standardAlphabet, true); }

std::string base64UrlEncode(std::string_view data) { return encode64(data, urlAlphabet, false); }

// Empty text decodes to an empty string, which is not the same as nothing. "TWE=" gives "Ma", but
// "TWF=" is refused: its last index, 5, leaves 0x40 set below the second byte.
std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::array<int, 256> value{};
    value.fill(-1);
    for (size_t i = 0; i < standardAlphabet.size(); ++i) value[uint8_t(standardAlphabet[i])] = int(i);

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pads = 0;
        // Padding counts only at the end of the last group. Anywhere else "=" has the value -1 in
        // the table and fails the lookup.
        if (last && text[i + 3] == '=') pads = text[i + 2] == '=' ? 2 : 1;
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            // A padded place shifts in six zero bits, so n holds 24 bits in each case and the
            // bytes sit at the same positions.
            if (k >= 4 - size_t(pads)) {
                n <<= 6;
                continue;
            }
            int v = value[uint8_t(text[i + k])];
            if (v < 0) return std::nullopt;
            n = (n << 6) | uint32_t(v);
        }
        // Bits below the last whole byte must be zero, or the text is not canonical.
        if ((pads == 1 && (n & 0xff)) || (pads == 2 && (n & 0xffff))) return std::nullopt;
        out += char((n >> 16) & 0xff);
        if (pads < 2) out += char((n >> 8) & 0xff);
        if (pads < 1) out += char(n & 0xff);
    }
    return out;
}

std::string hexEncode(std::string_view data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The shift binds tighter than the "or": "4a" gives 4 << 4 | 10, which is 74.
        out += char(hi << 4 | lo);
    }
    return out;
}

std::string queryEscape(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, so a UTF-8 character becomes several escapes: "é" is written "%C3%A9".
    // The unsigned type keeps the digit indexes within 0 to 15.
    for (unsigned char c : text) {
        if (unreserved(c)) out += char(c);
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Even a pair of empty texts writes "=", so out is empty only before the first pair.
        if (!out.empty()) out += '&';
        out += queryEscape(name) + '=' + queryEscape(value);
    }
    return out;
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the "&" of an inserted entity is not escaped
    // again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string sha256(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    // The length is passed explicitly because a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

Result<std::string> randomBytes(size_t count) {
    std::string out(count, '\0');
    // RAND_bytes reports success as 1 and nothing else. A count of zero skips the call and gives
    // an empty string.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        return fail("no random bytes available from the system");
    return out;
}

Result<std::string> randomString(size_t byteCount) {
    auto bytes = randomBytes(byteCount);
    if (!bytes) return std::unexpected(bytes.error());
    return base64UrlEncode(*bytes);
}

// The digest is 32 bytes: ten groups of three give 40 characters and the two bytes left give 3, so
// a challenge has 43 characters.
std::string pkceChallenge(std::string_view verifier) { return base64UrlEncode(sha256(verifier)); }

}  // namespace halvo
