/*
 * Stateless helpers for random identifiers, HMAC, time stamps, percent-encoding and lower case.
 * randomToken and newUuid both draw on the local randomBytes, which prefers the shared library's
 * source. The two parsers, parseIsoTime and percentDecode, report malformed input as nullopt and
 * never return a partial result.
 */
#include "util.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>

namespace sim {

namespace {

std::string randomBytes(size_t count) {
    if (auto bytes = halvo::randomBytes(count)) return *bytes;
    // Only reached when the system has no entropy source; still never a fixed value.
    std::string out(count, '\0');
    // Each call yields an unsigned int, of which only the low byte is kept.
    std::random_device rd;
    for (auto& byte : out) byte = static_cast<char>(rd());
    return out;
}

}  // namespace

// The length counts random bytes, not characters: 9 bytes become 12 characters and 24 become 32.
std::string randomToken(size_t bytes) { return base64Url(randomBytes(bytes)); }

std::string newUuid() {
    auto bytes = randomBytes(16);
    // The high four bits of byte 6 carry the version and the top two bits of byte 8 the variant;
    // the other 122 bits stay random. For example, 0xab becomes 0x4b here, and 0xff becomes 0xbf
    // on the next line.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    char out[37];
    // Going through uint8_t prevents sign extension; where char is signed, 0xff would otherwise
    // print as ffffffff.
    auto byteAt = [&](int index) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[index])); };
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", byteAt(0),
                  byteAt(1), byteAt(2), byteAt(3), byteAt(4), byteAt(5), byteAt(6), byteAt(7), byteAt(8), byteAt(9),
                  byteAt(10), byteAt(11), byteAt(12), byteAt(13), byteAt(14), byteAt(15));
    return out;
}

// Returns the raw digest, not hex. It may contain zero bytes, so the string is built with an
// explicit length.
std::string hmacSha256(std::string_view key, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
         bytes.size(), digest, &len);
    return std::string(reinterpret_cast<char*>(digest), len);
}

// Gathers the differences of all bytes before deciding, so the running time does not tell where
// the first mismatch is. Different lengths return at once.
bool constantTimeEqual(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    unsigned char diff = 0;
    for (size_t index = 0; index < left.size(); ++index) diff |= static_cast<unsigned char>(left[index] ^ right[index]);
    return diff == 0;
}

std::string isoTime(Clock::time_point instant, bool millis) {
    // floor rounds towards the past, which keeps the milliseconds below between 0 and 999 even
    // before 1970: 250 ms before the epoch gives second -1 and 750 ms.
    auto secs = std::chrono::floor<std::chrono::seconds>(instant);
    std::time_t tt = Clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf;
    if (millis) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant - secs).count();
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
        out += frac;
    }
    return out + "Z";
}

std::string isoNow() { return isoTime(Clock::now()); }

std::optional<Clock::time_point> parseIsoTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fff][Z|+HH:MM|-HH:MM]
    auto digits = [&](size_t pos, size_t count) -> int {
        // -1 stands for both text that ends too early and a character that is no digit, so one
        // range check covers both.
        if (pos + count > text.size()) return -1;
        int value = 0;
        for (size_t index = pos; index < pos + count; ++index) {
            if (text[index] < '0' || text[index] > '9') return -1;
            value = value * 10 + (text[index] - '0');
        }
        return value;
    };
    // 20 is the 19 characters up to the seconds plus at least a one-letter zone; this also makes
    // the fixed indexes valid.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int years = digits(0, 4), months = digits(5, 2), days = digits(8, 2), hourCount = digits(11, 2),
        minuteCount = digits(14, 2), secondCount = digits(17, 2);
    // Second 60 is let through for leap seconds; the sum below carries it over, so 23:59:60
    // becomes midnight of the next day.
    if (years < 0 || months < 1 || months > 12 || days < 1 || days > 31 || hourCount < 0 || hourCount > 23 ||
        minuteCount < 0 || minuteCount > 59 || secondCount < 0 || secondCount > 60)
        return std::nullopt;
    size_t pos = 19;
    std::chrono::milliseconds frac{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t start = pos;
        int ms = 0, count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the third are read but dropped, so ".1239" gives 123. Shorter fractions
            // are padded below: ".5" gives 500.
            if (count < 3) ms = ms * 10 + (text[pos] - '0'), ++count;
            ++pos;
        }
        if (pos == start) return std::nullopt;
        while (count < 3) ms *= 10, ++count;
        frac = std::chrono::milliseconds(ms);
    }
    int offsetMin = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh = digits(pos + 1, 2), om = digits(pos + 4, 2);
        if (oh < 0 || om < 0 || pos + 3 >= text.size() || text[pos + 3] != ':') return std::nullopt;
        // The offset is local time minus UTC, so it is subtracted at the end: 01:30+02:00 is 120
        // minutes and becomes 23:30 UTC on the day before.
        offsetMin = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    using namespace std::chrono;
    // The earlier check allows day 31 in every month; ok() refuses dates such as 30 February.
    year_month_day date{year{years}, month{unsigned(months)}, day{unsigned(days)}};
    if (!date.ok()) return std::nullopt;
    auto tp =
        sys_days{date} + hours{hourCount} + minutes{minuteCount} + seconds{secondCount} + frac - minutes{offsetMin};
    return time_point_cast<Clock::duration>(tp);
}

// Decoded output is not scanned again, so "%2525" becomes "%25", and "%2B" stays a plus sign even
// with plusIsSpace.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (character == '%') {
            if (index + 2 >= text.size()) return std::nullopt;
            int hi = halvo::hexDigitValue(text[index + 1]), lo = halvo::hexDigitValue(text[index + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            index += 2;
        } else if (character == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += character;
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works on unsigned bytes because isalnum must not get a negative value and the shift below
    // has to give an index from 0 to 15. In UTF-8, "é" becomes "%C3%A9".
    for (unsigned char character : text) {
        if (std::isalnum(character) || character == '-' || character == '_' || character == '.' || character == '~') {
            out += static_cast<char>(character);
        } else {
            out += '%';
            out += hex[character >> 4];
            out += hex[character & 15];
        }
    }
    return out;
}

// Lowers byte by byte, so in the C locale only A to Z change and multi-byte characters stay as
// they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& character : out) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return out;
}

}  // namespace sim
