#pragma once

#include <httplib.h>

#include <stop_token>
#include <string>
#include <vector>

#include "attempts.h"
#include "consent.h"
#include "sign_in_service.h"
#include "tickets.h"

namespace halvo {

// No endpoint takes a body; a small form is tolerated, anything larger is refused unread.
inline constexpr size_t kMaxSignInBodyBytes = 4096;

// The service's endpoints. The listener's handlers hold it, so it lives as long
// as the server object, which may outlive the service (see releaseIfBusy).
class SignInEndpoints {
public:
    explicit SignInEndpoints(OidcServerOptions options);

    // The port the service listens on: it names the callback and the hosts it answers.
    void setPort(int port);
    Result<std::string> issueStartTicket() { return startTickets_.issue(); }

    // Before the body is read: false when the request was answered already.
    bool admit(const httplib::Request& req, httplib::Response& res) const;
    void route(const httplib::Request& req, httplib::Response& res);
    // Wakes every waiting start and cancels the requests made to servers.
    void close();

private:
    Result<std::shared_ptr<SignInAttempt>> begin(const std::string& apiUrl);
    bool fromPage(const httplib::Request& req, httplib::Response& res);
    void start(const httplib::Request& req, httplib::Response& res);
    void callback(const httplib::Request& req, httplib::Response& res);
    void config(const httplib::Request& req, httplib::Response& res);
    void open(const httplib::Request& req, httplib::Response& res);
    void result(const httplib::Request& req, httplib::Response& res);

    OidcServerOptions options_;
    SignInAttempts attempts_;
    StartTickets startTickets_;
    ConsentGate consent_;
    std::stop_source stop_;
    std::string redirectUri_;
    std::vector<std::string> hosts_;
};

}  // namespace halvo
