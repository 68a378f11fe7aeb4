#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// What the sign-on stand-in has handed out: authorization codes, access tokens and refresh tokens, and whether the
// control interface has revoked them all. Its own lock guards it.
class SignOnTokens {
public:
    using Clock = std::chrono::steady_clock;
    struct Code {
        std::string challenge, redirectUri, user;
        Clock::time_point expires;
    };
    struct Issued {
        std::string access, refresh;
    };
    static constexpr size_t maxHeld = 10000;
    static constexpr auto accessLifetime = std::chrono::hours(1);
    static constexpr auto codeLifetime = std::chrono::seconds(60);

    SignOnTokens();

    // A new single-use code for a finished sign-in.
    std::string issueCode(Code code);
    // The code's sign-in, once: a code is gone after its first use, whatever the outcome.
    std::optional<Code> takeCode(const std::string& code);
    Issued issueTokens(const std::string& user);
    // The user of a refresh token, which is used up (each refresh hands out a new one).
    std::optional<std::string> takeRefreshToken(const std::string& token);
    bool accessTokenValid(std::string_view token);

    // While revoked no token is accepted, the static one included, and no code or refresh token is exchanged.
    void setRevoked(bool revoked);
    bool revoked() const;
    // Every access token issued so far stops working; refresh tokens go on working.
    void expireAccessTokens();
    void reset();  // ends a revocation; tokens already handed out stay valid

    const std::string& idTokenKey() const { return idTokenKey_; }

private:
    mutable std::mutex mu_;
    std::map<std::string, Code> codes_;
    std::map<std::string, std::string> refreshTokens_;  // token -> user
    std::map<std::string, Clock::time_point> accessTokens_;
    bool revoked_ = false;
    std::string idTokenKey_;
};

}  // namespace sim
