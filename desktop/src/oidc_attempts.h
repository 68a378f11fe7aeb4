#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "halvo/error.h"

namespace halvo {

using OidcClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kStartTicketLifetime{120};
inline constexpr size_t kMostStartTickets = 32;

// One sign-in attempt in progress.
struct OidcSession {
    std::string apiUrl;
    std::string verifier;
    std::string state;
    OidcClock::time_point createdAt;
    // The attempt's one-slot queue: the token, or empty text after a failed
    // exchange. Guarded by the registry's mutex.
    std::optional<std::string> outcome;
    OidcClock::time_point outcomeAt;
    std::string failure;  // why the exchange failed, for the page's ticket
    std::condition_variable arrived;
};

// What a poll of a sign-in ticket finds.
struct TicketPoll {
    bool pending = false;
    std::string token;   // set once, when the token is handed out
    std::string apiUrl;  // the attempt's server, with the token
    std::string error;   // after a failed exchange
};

// The registry of attempts (found by their state) and of the tickets the page
// polls. Attempts and tickets older than `lifetime` are dropped, so callbacks
// that never come cannot pile up.
class OidcAttempts {
public:
    // An attempt lives at least as long as a start request may wait on it.
    OidcAttempts(std::chrono::milliseconds wait, std::chrono::milliseconds lifetime)
        : wait_(wait), lifetime_(std::max(wait, lifetime)) {}

    // Draws the attempt id and registers the attempt.
    Status add(const std::shared_ptr<OidcSession>& session);
    std::shared_ptr<OidcSession> findByState(const std::string& state);
    void remove(const std::shared_ptr<OidcSession>& session);

    // Puts a value on the attempt's queue without ever blocking: when the slot
    // is taken already (two callbacks with one state), the value is dropped.
    bool offer(const std::shared_ptr<OidcSession>& session, std::string value, std::string failure = "");
    // The value from the queue, or nothing once the wait has passed or the service closes.
    std::optional<std::string> waitForOutcome(const std::shared_ptr<OidcSession>& session);

    // A fresh ticket for an attempt that nobody waits on; the page polls it.
    Result<std::string> addTicket(const std::shared_ptr<OidcSession>& session);
    TicketPoll poll(const std::string& ticket);

    // A one-time start ticket: a sign-in that shows it goes ahead without asking the
    // user. Only the shell's own page gets them (through the bridge); they live
    // kStartTicketLifetime, and at most kMostStartTickets are held (the oldest go).
    Result<std::string> addStartTicket();
    // True once for an issued ticket that has not expired; the ticket is gone then.
    bool redeemStartTicket(const std::string& ticket);

    // Ends every wait at once.
    void close();

    size_t attemptCount();

private:
    void sweepLocked(OidcClock::time_point now);

    const std::chrono::milliseconds wait_;
    const std::chrono::milliseconds lifetime_;
    std::mutex oidcSessionsMu;
    std::map<std::string, std::shared_ptr<OidcSession>> oidcSessions;
    std::map<std::string, std::shared_ptr<OidcSession>> tickets_;
    std::map<std::string, OidcClock::time_point> startTickets_;  // issued at
    bool closing_ = false;
};

}  // namespace halvo
