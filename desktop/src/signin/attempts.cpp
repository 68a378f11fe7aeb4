#include "attempts.h"

#include "halvo/crypto.h"

namespace halvo {
namespace {

constexpr size_t kAttemptIdBytes = 16;

Result<std::string> freshId(const std::map<std::string, std::shared_ptr<SignInAttempt>>& taken) {
    while (true) {
        auto id = randomToken(kAttemptIdBytes);
        if (!id || !taken.contains(*id)) return id;
    }
}

}  // namespace

void SignInAttempts::sweepLocked(SignInClock::time_point now) {
    std::erase_if(oidcSessions, [&](const auto& entry) { return now - entry.second->createdAt > lifetime_; });
    std::erase_if(tickets_, [&](const auto& entry) { return now - entry.second->createdAt > lifetime_; });
}

Status SignInAttempts::add(const std::shared_ptr<SignInAttempt>& attempt) {
    std::lock_guard lock(oidcSessionsMu);
    attempt->createdAt = SignInClock::now();
    sweepLocked(attempt->createdAt);
    auto id = freshId(oidcSessions);
    if (!id) return propagate(id);
    oidcSessions.emplace(std::move(*id), attempt);
    return {};
}

std::shared_ptr<SignInAttempt> SignInAttempts::findByState(const std::string& state) {
    std::lock_guard lock(oidcSessionsMu);
    sweepLocked(SignInClock::now());
    for (const auto& [id, attempt] : oidcSessions)
        if (attempt->state == state) return attempt;
    return nullptr;
}

void SignInAttempts::remove(const std::shared_ptr<SignInAttempt>& attempt) {
    std::lock_guard lock(oidcSessionsMu);
    std::erase_if(oidcSessions, [&](const auto& entry) { return entry.second == attempt; });
}

bool SignInAttempts::offer(const std::shared_ptr<SignInAttempt>& attempt, std::string value, std::string failure) {
    std::lock_guard lock(oidcSessionsMu);
    if (attempt->outcome) return false;
    attempt->outcome = std::move(value);
    attempt->failure = std::move(failure);
    attempt->outcomeAt = SignInClock::now();
    attempt->arrived.notify_all();
    return true;
}

std::optional<std::string> SignInAttempts::waitForOutcome(const std::shared_ptr<SignInAttempt>& attempt) {
    std::unique_lock lock(oidcSessionsMu);
    attempt->arrived.wait_until(lock, attempt->createdAt + wait_,
                                [&] { return attempt->outcome.has_value() || closing_; });
    if (!attempt->outcome) return std::nullopt;
    // Taken off the queue: a later put finds the slot free again, as with a channel.
    auto value = std::move(*attempt->outcome);
    attempt->outcome.reset();
    return value;
}

Result<std::string> SignInAttempts::addTicket(const std::shared_ptr<SignInAttempt>& attempt) {
    std::lock_guard lock(oidcSessionsMu);
    sweepLocked(SignInClock::now());
    auto id = freshId(tickets_);
    if (!id) return propagate(id);
    tickets_.emplace(*id, attempt);
    return id;
}

TicketPoll SignInAttempts::poll(const std::string& ticket) {
    std::lock_guard lock(oidcSessionsMu);
    auto now = SignInClock::now();
    sweepLocked(now);
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return {};
    auto attempt = it->second;
    auto deadline = attempt->createdAt + wait_;
    if (attempt->outcome && attempt->outcomeAt <= deadline) {
        tickets_.erase(it);
        if (attempt->outcome->empty()) return {.error = attempt->failure};
        // Handed out once; the ticket is gone with it.
        return {.pending = false, .token = std::move(*attempt->outcome), .apiUrl = attempt->apiUrl};
    }
    if (now > deadline || closing_) {
        tickets_.erase(it);
        return {};
    }
    return {.pending = true};
}

void SignInAttempts::close() {
    std::lock_guard lock(oidcSessionsMu);
    closing_ = true;
    for (const auto& [id, attempt] : oidcSessions) attempt->arrived.notify_all();
}

}  // namespace halvo
