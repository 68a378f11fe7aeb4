#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "halvo/error.h"

namespace halvo {

inline constexpr std::chrono::seconds kStartTicketLifetime{120};
inline constexpr size_t kMostStartTickets = 32;

// One-time start tickets: a sign-in that shows one goes ahead without asking the
// user. Only the shell's own page gets them (through the bridge); they live
// kStartTicketLifetime, and at most kMostStartTickets are held (the oldest go).
class StartTickets {
public:
    using Clock = std::chrono::steady_clock;

    Result<std::string> issue();
    // True once for an issued ticket that has not expired; the ticket is gone then.
    bool redeem(const std::string& ticket);

private:
    std::mutex mu_;
    std::map<std::string, Clock::time_point> issued_;
};

}  // namespace halvo
