/*
 * Passes the outcome of each sign-in attempt from the thread that obtains it to the one that wants
 * it. An attempt enters through add, is looked up by its state and gets its result through offer;
 * a blocked waitForOutcome or a poll with a ticket then takes that result. One mutex guards the
 * maps, the outcomes and the closing flag. Sessions are shared pointers, so one that has left the
 * map stays usable for whoever still holds it. No timer runs: old entries go when a later call
 * sweeps them.
 */
#include "oidc_attempts.h"

#include "halvo/crypto.h"

namespace halvo {
namespace {

constexpr size_t kAttemptIdBytes = 16;

// Draws again while the id is already a key, but hands a failed draw straight back. The caller
// keeps the mutex locked until the id is inserted, or another thread could take it.
Result<std::string> freshId(const std::map<std::string, std::shared_ptr<OidcSession>>& taken) {
    while (true) {
        auto id = randomToken(kAttemptIdBytes);
        if (!id || !taken.contains(*id)) return id;
    }
}

}  // namespace

// The caller holds the mutex. Tickets are judged by their session's creation time, so a ticket
// issued late in an attempt still expires with it.
void OidcAttempts::sweepLocked(OidcClock::time_point now) {
    std::erase_if(oidcSessions, [&](const auto& entry) { return now - entry.second->createdAt > lifetime_; });
    std::erase_if(tickets_, [&](const auto& entry) { return now - entry.second->createdAt > lifetime_; });
}

Status OidcAttempts::add(const std::shared_ptr<OidcSession>& session) {
    std::lock_guard lock(oidcSessionsMu);
    // Set before the session enters the map, because sweeps and the wait's deadline both count
    // from it.
    session->createdAt = OidcClock::now();
    sweepLocked(session->createdAt);
    auto id = freshId(oidcSessions);
    if (!id) return propagate(id);
    oidcSessions.emplace(std::move(*id), session);
    return {};
}

std::shared_ptr<OidcSession> OidcAttempts::findByState(const std::string& state) {
    std::lock_guard lock(oidcSessionsMu);
    sweepLocked(OidcClock::now());
    for (const auto& [id, session] : oidcSessions)
        if (session->state == state) return session;
    return nullptr;
}

void OidcAttempts::remove(const std::shared_ptr<OidcSession>& session) {
    std::lock_guard lock(oidcSessionsMu);
    // Compares pointers, as the session does not know its id. Its tickets stay, so poll can still
    // deliver an outcome offered after the removal.
    std::erase_if(oidcSessions, [&](const auto& entry) { return entry.second == session; });
}

bool OidcAttempts::offer(const std::shared_ptr<OidcSession>& session, std::string value, std::string failure) {
    std::lock_guard lock(oidcSessionsMu);
    if (session->outcome) return false;
    session->outcome = std::move(value);
    session->failure = std::move(failure);
    session->outcomeAt = OidcClock::now();
    session->arrived.notify_all();
    return true;
}

std::optional<std::string> OidcAttempts::waitForOutcome(const std::shared_ptr<OidcSession>& session) {
    std::unique_lock lock(oidcSessionsMu);
    // The deadline counts from the attempt's creation, not from this call. The predicate also
    // catches an outcome that was offered before the wait began.
    session->arrived.wait_until(lock, session->createdAt + wait_,
                                [&] { return session->outcome.has_value() || closing_; });
    if (!session->outcome) return std::nullopt;
    // Taken off the queue: a later put finds the slot free again, as with a channel.
    auto value = std::move(*session->outcome);
    session->outcome.reset();
    return value;
}

Result<std::string> OidcAttempts::addTicket(const std::shared_ptr<OidcSession>& session) {
    std::lock_guard lock(oidcSessionsMu);
    sweepLocked(OidcClock::now());
    auto id = freshId(tickets_);
    if (!id) return propagate(id);
    tickets_.emplace(*id, session);
    return id;
}

TicketPoll OidcAttempts::poll(const std::string& ticket) {
    std::lock_guard lock(oidcSessionsMu);
    auto now = OidcClock::now();
    sweepLocked(now);
    auto it = tickets_.find(ticket);
    // Unknown, used and swept tickets all look the same to the page: not pending, no token, no
    // error.
    if (it == tickets_.end()) return {};
    auto session = it->second;
    auto deadline = session->createdAt + wait_;
    // What counts is when the outcome came, not when the page asks. With a wait of 5 s, an outcome
    // from second 4 is still handed out at second 6 if the ticket has not been swept; one from
    // second 6 is not.
    if (session->outcome && session->outcomeAt <= deadline) {
        tickets_.erase(it);
        if (session->outcome->empty()) return {.error = session->failure};
        // Handed out once; the ticket is gone with it.
        return {.pending = false, .token = std::move(*session->outcome), .apiUrl = session->apiUrl};
    }
    if (now > deadline || closing_) {
        tickets_.erase(it);
        return {};
    }
    return {.pending = true};
}

Result<std::string> OidcAttempts::addStartTicket() {
    std::lock_guard lock(oidcSessionsMu);
    auto now = OidcClock::now();
    std::erase_if(startTickets_, [&](const auto& entry) { return now - entry.second > kStartTicketLifetime; });
    // Makes room before the insert: with 32 tickets held, the oldest goes and the new one brings
    // the count back to 32.
    while (startTickets_.size() >= kMostStartTickets)
        startTickets_.erase(std::min_element(startTickets_.begin(), startTickets_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    std::string id;
    do {
        auto drawn = randomToken(kAttemptIdBytes);
        if (!drawn) return propagate(drawn);
        id = std::move(*drawn);
    } while (startTickets_.contains(id));
    startTickets_.emplace(id, now);
    return id;
}

bool OidcAttempts::redeemStartTicket(const std::string& ticket) {
    std::lock_guard lock(oidcSessionsMu);
    auto it = startTickets_.find(ticket);
    if (it == startTickets_.end()) return false;
    bool fresh = OidcClock::now() - it->second <= kStartTicketLifetime;
    // Erased even when it has expired, so no ticket can be shown twice.
    startTickets_.erase(it);
    return fresh;
}

void OidcAttempts::close() {
    std::lock_guard lock(oidcSessionsMu);
    // Changed under the mutex, so a waiter cannot test the flag, miss the notification and then
    // sleep on.
    closing_ = true;
    for (const auto& [id, session] : oidcSessions) session->arrived.notify_all();
}

size_t OidcAttempts::attemptCount() {
    std::lock_guard lock(oidcSessionsMu);
    return oidcSessions.size();
}

}  // namespace halvo
