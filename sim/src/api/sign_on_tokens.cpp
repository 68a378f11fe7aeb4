/*
 * Keeps sign-on state in memory under one mutex: single-use codes, access tokens with their
 * expiry, refresh tokens with their user, and a revoked flag. A code is issued and taken once,
 * then a token pair is issued, and taking its refresh token leads to the next pair. The flag is
 * only stored and reported here, so callers must check it themselves.
 */
#include "api/sign_on_tokens.h"

#include "util.h"

namespace sim {

namespace {

template <typename Map>
void trim(Map& map) {
    while (map.size() > SignOnTokens::maxHeld) map.erase(map.begin());
}

}  // namespace

SignOnTokens::SignOnTokens() : idTokenKey_(randomToken(32)) {}

std::string SignOnTokens::issueCode(Code code) {
    auto value = randomToken(24);
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    // Expired codes go first, so a live one is dropped only when maxHeld unexpired codes remain.
    std::erase_if(codes_, [&](const auto& entry) { return entry.second.expires < now; });
    if (codes_.size() >= maxHeld) codes_.erase(codes_.begin());
    code.expires = now + codeLifetime;
    codes_[value] = std::move(code);
    return value;
}

std::optional<SignOnTokens::Code> SignOnTokens::takeCode(const std::string& code) {
    std::lock_guard lock(mu_);
    auto it = codes_.find(code);
    if (code.empty() || it == codes_.end()) return std::nullopt;
    auto entry = std::move(it->second);
    codes_.erase(it);
    return entry;
}

SignOnTokens::Issued SignOnTokens::issueTokens(const std::string& user) {
    Issued issued{randomToken(32), randomToken(32)};
    std::lock_guard lock(mu_);
    accessTokens_[issued.access] = Clock::now() + accessLifetime;
    refreshTokens_[issued.refresh] = user;
    // Trimming after the insert, under the same lock, keeps each map at maxHeld entries or fewer
    // between calls.
    trim(accessTokens_);
    trim(refreshTokens_);
    return issued;
}

std::optional<std::string> SignOnTokens::takeRefreshToken(const std::string& token) {
    std::lock_guard lock(mu_);
    auto it = refreshTokens_.find(token);
    if (it == refreshTokens_.end()) return std::nullopt;
    auto user = std::move(it->second);
    refreshTokens_.erase(it);
    return user;
}

bool SignOnTokens::accessTokenValid(std::string_view token) {
    std::lock_guard lock(mu_);
    auto it = accessTokens_.find(std::string(token));
    if (it == accessTokens_.end()) return false;
    if (it->second < Clock::now()) {
        accessTokens_.erase(it);
        return false;
    }
    return true;
}

void SignOnTokens::setRevoked(bool revoked) {
    std::lock_guard lock(mu_);
    revoked_ = revoked;
}

bool SignOnTokens::revoked() const {
    std::lock_guard lock(mu_);
    return revoked_;
}

// Refresh tokens stay, so a client can still trade one for a new access token.
void SignOnTokens::expireAccessTokens() {
    std::lock_guard lock(mu_);
    accessTokens_.clear();
}

// Lifts only the revocation; codes, tokens and the signing key are kept.
void SignOnTokens::reset() { setRevoked(false); }

}  // namespace sim
