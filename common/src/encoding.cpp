/*
 * Turns bytes into hex, base64, query or markup text, and hex and base64 back into bytes. Both
 * base64 variants share one encoder and one decoder and differ in alphabet and padding; the padded
 * decoder takes the "=" off first, so the shared one sees bare characters. Decoders return nullopt
 * at the first thing they cannot accept, never a partial result, while empty text decodes to empty
 * bytes. The functions keep no state between calls.
 */
#include "halvo/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace halvo {
namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Padding { With, Without };

std::string encode64(std::string_view data, std::string_view alphabet, Padding padding) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise spread its
        // sign over the other bits.
        uint32_t n = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    size_t rest = data.size() - i;
    if (rest == 0) return out;
    // One left-over byte gives two characters, two give three; the missing low bits are zero. "M"
    // (77) gives indexes 19 and 16, so "TQ", and with padding "TQ==".
    uint32_t n = uint8_t(data[i]) << 16;
    if (rest == 2) n |= uint8_t(data[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
    if (padding == Padding::With) out.append(3 - rest, '=');
    return out;
}

// Decodes whole groups of four and a final group of two or three characters
// (the padding already taken off). Bits below the last whole byte must be zero,
// or the text is not the canonical spelling of its bytes.
std::optional<std::string> decode64(std::string_view text, std::string_view alphabet) {
    // A single left-over character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::array<int, 256> value{};
    // Characters outside the alphabet stay -1 and are refused below, which includes any "=" still
    // in the text.
    value.fill(-1);
    for (size_t i = 0; i < alphabet.size(); ++i) value[uint8_t(alphabet[i])] = int(i);

    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    for (size_t i = 0; i < text.size(); i += 4) {
        size_t group = std::min<size_t>(4, text.size() - i);
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Missing places count as zero, so a short group's bytes sit at the same shifts as a
            // full one's.
            int v = k < group ? value[uint8_t(text[i + k])] : 0;
            if (v < 0) return std::nullopt;
            n = (n << 6) | uint32_t(v);
        }
        // "TQ" gives 0x4D0000 and passes as "M"; "TR" gives 0x4D1000, has a bit left over and is
        // refused.
        if ((group == 2 && (n & 0xffff)) || (group == 3 && (n & 0xff))) return std::nullopt;
        out += char((n >> 16) & 0xff);
        if (group > 2) out += char((n >> 8) & 0xff);
        if (group > 3) out += char(n & 0xff);
    }
    return out;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// The markup characters as references; the two quotes as the caller spells them.
std::string escapeMarkup(std::string_view text, std::string_view quote, std::string_view apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // One pass over the input, so the "&" of a reference just written is not escaped again.
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += quote;
        else if (c == '\'')
            out += apostrophe;
        else
            out += c;
    }
    return out;
}

}  // namespace

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexEncode(std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    // Unsigned, so that the shift gives an index from 0 to 15.
    for (unsigned char c : data) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::optional<std::string> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexDigitValue(text[i]), lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi << 4 | lo);
    }
    return out;
}

std::string base64Encode(std::string_view data) { return encode64(data, kStandardAlphabet, Padding::With); }

std::optional<std::string> base64Decode(std::string_view text) {
    // Checked while the padding is still there, since decode64 would accept a bare "TQ".
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two are taken off; a third "=" stays in the text and fails the alphabet lookup.
    size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    return decode64(text.substr(0, text.size() - pads), kStandardAlphabet);
}

std::string base64UrlEncode(std::string_view data) { return encode64(data, kUrlAlphabet, Padding::Without); }

std::optional<std::string> base64UrlDecode(std::string_view text) { return decode64(text, kUrlAlphabet); }

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes. A "+" in the
// text becomes "%2B", which keeps it apart from a space.
std::string queryEscape(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Even a pair of two empty strings writes "=", so `out` is empty only before the first
        // pair.
        if (!out.empty()) out += '&';
        out += queryEscape(name) + '=' + queryEscape(value);
    }
    return out;
}

// Numeric references for the quotes, as older HTML does not define "&apos;".
std::string htmlEscape(std::string_view text) { return escapeMarkup(text, "&#34;", "&#39;"); }

std::string xmlEscape(std::string_view text) { return escapeMarkup(text, "&quot;", "&apos;"); }

}  // namespace halvo
