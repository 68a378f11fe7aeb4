#include "consent.h"

#include <cctype>
#include <optional>

namespace halvo {
namespace {

// The next code point of UTF-8 text, or nothing for a malformed or overlong sequence.
std::optional<char32_t> nextCodePoint(const std::string& text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return std::nullopt;
        point = (point << 6) | (byte(at + i) & 0x3f);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return std::nullopt;
    at += length;
    return point;
}

// Characters that are not seen as what they are, or that move or break the text around them.
bool misleads(char32_t c) {
    if (c <= 0x20 || (c >= 0x7f && c <= 0xa0)) return true;        // controls, space, no-break space
    if (c == 0x1680 || (c >= 0x2000 && c <= 0x200f)) return true;  // spaces, zero-width marks, LRM, RLM
    if (c >= 0x2028 && c <= 0x202f) return true;                   // line and paragraph separators, embeddings
    if (c >= 0x205f && c <= 0x206f) return true;                   // isolates and other invisible operators
    return c == 0x061c || c == 0x3000 || c == 0xfeff;
}

struct Address {
    std::string scheme;
    std::string authority;
};

Result<Address> parse(const std::string& apiUrl) {
    for (size_t at = 0; at < apiUrl.size();) {
        auto c = nextCodePoint(apiUrl, at);
        if (!c) return fail(ErrorCode::InvalidInput, "apiUrl is not UTF-8 text");
        if (misleads(*c)) return fail(ErrorCode::InvalidInput, "apiUrl holds a character that cannot be shown");
    }
    auto schemeEnd = apiUrl.find("://");
    std::string scheme = schemeEnd == std::string::npos ? "" : apiUrl.substr(0, schemeEnd);
    for (auto& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return fail(ErrorCode::InvalidInput, "apiUrl must be an http or https address");
    if (apiUrl.find_first_of("?#\\") != std::string::npos)
        return fail(ErrorCode::InvalidInput, "apiUrl must not carry a query or fragment");
    size_t hostStart = schemeEnd + 3;
    std::string authority = apiUrl.substr(hostStart, apiUrl.find('/', hostStart) - hostStart);
    if (authority.empty()) return fail(ErrorCode::InvalidInput, "apiUrl has no host");
    // "https://halvo.home.lan@elsewhere" goes to elsewhere.
    if (authority.find('@') != std::string::npos)
        return fail(ErrorCode::InvalidInput, "apiUrl must not carry user information");
    for (auto& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
    return Address{scheme, authority};
}

}  // namespace

Status checkServerAddress(const std::string& apiUrl) {
    auto parsed = parse(apiUrl);
    if (!parsed) return propagate(parsed);
    return {};
}

Result<std::string> serverForConsent(const std::string& apiUrl) {
    auto parsed = parse(apiUrl);
    if (!parsed) return propagate(parsed);
    return parsed->scheme + "://" + parsed->authority;
}

ConsentGate::Answer ConsentGate::ask(const std::function<bool()>& question) {
    {
        std::lock_guard lock(mu_);
        if (asking_) return Answer::Busy;
        if (refused_ && Clock::now() - refusedAt_ < pause_) return Answer::Paused;
        asking_ = true;
    }
    bool yes = question();
    std::lock_guard lock(mu_);
    asking_ = false;
    if (!yes) {
        refused_ = true;
        refusedAt_ = Clock::now();
    }
    return yes ? Answer::Given : Answer::Refused;
}

std::chrono::seconds ConsentGate::pauseLeft() {
    std::lock_guard lock(mu_);
    if (!refused_) return std::chrono::seconds(0);
    auto left = pause_ - (Clock::now() - refusedAt_);
    return std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds(0));
}

}  // namespace halvo
