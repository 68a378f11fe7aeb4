#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "halvo/error.h"

namespace halvo {

inline constexpr int kLoopbackPort = 18901;

struct OidcServerOptions {
    std::string host = "127.0.0.1";
    int port = kLoopbackPort;  // 0 takes any free port
    // The only origin whose scripts may read the service's replies: the shell's page.
    std::string pageOrigin = "halvo://app";
    // How long a sign-in may take, from its start to the provider's callback.
    std::chrono::milliseconds loginWait = std::chrono::seconds(300);
    // Attempts and tickets whose callback never comes are dropped after this.
    std::chrono::milliseconds attemptLifetime = std::chrono::minutes(10);
    // After the user declined a sign-in, further starts without a ticket are
    // turned away for this long without asking again.
    std::chrono::milliseconds refusalPause = std::chrono::minutes(1);
    // Where the sign-in continues; the default opens the system browser.
    std::function<void(const std::string& url)> openBrowser;
    // Keeps the connection once a token arrived; the default is saveConfig.
    std::function<void(const std::string& apiUrl, const std::string& token)> saveConnection;
    // Asks the user whether a "/oidc/start" without a start ticket may sign in to
    // `server` (scheme, host and port of the address); true only for a yes.
    // Without it such a start is refused.
    std::function<bool(const std::string& server)> confirmSignIn;
};

// The loopback sign-in service.
class OidcServer {
public:
    virtual ~OidcServer() = default;
    // Ends waiting sign-ins and the requests they have out, and stops serving, all
    // within a fraction of a second; safe to call twice.
    virtual void close() = 0;
    virtual int port() const = 0;
    // A one-time ticket for the shell's own page: "/oidc/open" and "/oidc/config"
    // need one, and a "/oidc/start" that shows one goes ahead without asking the user.
    virtual Result<std::string> issueStartTicket() = 0;
};

// What the page is told when its shell runs no sign-in service (the port was taken).
inline constexpr std::string_view kSignInUnavailable =
    "Single sign-on is unavailable: another program holds port 18901 (another Halvo?). Quit it and restart Halvo.";

// Empty when the port cannot be opened ("OIDC server: " is logged then).
std::unique_ptr<OidcServer> startOidcServer(OidcServerOptions options = {});

}  // namespace halvo
