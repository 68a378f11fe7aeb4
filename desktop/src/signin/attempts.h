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

using SignInClock = std::chrono::steady_clock;

// One sign-in attempt in progress.
struct SignInAttempt {
    std::string apiUrl;
    std::string verifier;
    std::string state;
    SignInClock::time_point createdAt;
    // The attempt's one-slot queue: the token, or empty text after a failed
    // exchange. Guarded by the registry's mutex.
    std::optional<std::string> outcome;
    SignInClock::time_point outcomeAt;
    std::string failure;  // why the exchange failed, for the page's ticket
    std::condition_variable arrived;
};

// What a poll of a page's ticket finds.
struct TicketPoll {
    bool pending = false;
    std::string token;   // set once, when the token is handed out
    std::string apiUrl;  // the attempt's server, with the token
    std::string error;   // after a failed exchange
};

// The registry of attempts (found by their state) and of the tickets the page
// polls. Attempts and tickets older than `lifetime` are dropped, so callbacks
// that never come cannot pile up.
class SignInAttempts {
public:
    // An attempt lives at least as long as a start request may wait on it.
    SignInAttempts(std::chrono::milliseconds wait, std::chrono::milliseconds lifetime)
        : wait_(wait), lifetime_(std::max(wait, lifetime)) {}

    // Draws the attempt id and registers the attempt.
    Status add(const std::shared_ptr<SignInAttempt>& attempt);
    std::shared_ptr<SignInAttempt> findByState(const std::string& state);
    void remove(const std::shared_ptr<SignInAttempt>& attempt);

    // Puts a value on the attempt's queue without ever blocking: when the slot
    // is taken already (two callbacks with one state), the value is dropped.
    bool offer(const std::shared_ptr<SignInAttempt>& attempt, std::string value, std::string failure = "");
    // The value from the queue, or nothing once the wait has passed or the service closes.
    std::optional<std::string> waitForOutcome(const std::shared_ptr<SignInAttempt>& attempt);

    // A fresh ticket for an attempt that nobody waits on; the page polls it.
    Result<std::string> addTicket(const std::shared_ptr<SignInAttempt>& attempt);
    TicketPoll poll(const std::string& ticket);

    // Ends every wait at once.
    void close();

private:
    void sweepLocked(SignInClock::time_point now);

    const std::chrono::milliseconds wait_;
    const std::chrono::milliseconds lifetime_;
    std::mutex oidcSessionsMu;
    std::map<std::string, std::shared_ptr<SignInAttempt>> oidcSessions;
    std::map<std::string, std::shared_ptr<SignInAttempt>> tickets_;
    bool closing_ = false;
};

}  // namespace halvo
