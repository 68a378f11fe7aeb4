/*
 * Hands out random one-time tickets and takes each back at most once. Both methods work on one map
 * of issue times under one mutex.
 */
#include "tickets.h"

#include <algorithm>

#include "halvo/crypto.h"

namespace halvo {
namespace {

constexpr size_t kTicketBytes = 16;

}  // namespace

Result<std::string> StartTickets::issue() {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    std::erase_if(issued_, [&](const auto& entry) { return now - entry.second > kStartTicketLifetime; });
    // Makes room before adding: with 32 held, the oldest goes and the new one makes 32 again.
    while (issued_.size() >= kMostStartTickets)
        issued_.erase(std::min_element(issued_.begin(), issued_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; }));
    std::string id;
    do {
        auto drawn = randomToken(kTicketBytes);
        if (!drawn) return propagate(drawn);
        id = std::move(*drawn);
    } while (issued_.contains(id));
    issued_.emplace(id, now);
    return id;
}

bool StartTickets::redeem(const std::string& ticket) {
    std::lock_guard lock(mu_);
    auto it = issued_.find(ticket);
    if (it == issued_.end()) return false;
    bool fresh = Clock::now() - it->second <= kStartTicketLifetime;
    // Erased even when expired, and under the same lock as the lookup, so two callers cannot both
    // redeem it.
    issued_.erase(it);
    return fresh;
}

}  // namespace halvo
