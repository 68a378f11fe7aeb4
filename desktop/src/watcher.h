#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "config_store.h"
#include "http.h"

namespace halvo {

inline constexpr std::chrono::seconds kWatcherPollInterval{30};

// The two numbers of the server's dashboard summary that need the operator.
struct DashboardSummary {
    long long approvalsPending = 0;
    long long signalsCritical = 0;
    long long count() const { return approvalsPending + signalsCritical; }
};

// Any JSON object (an error reply included) reads as a summary, missing or null
// numbers as 0; text that is not JSON or has the wrong shape gives nothing.
std::optional<DashboardSummary> parseDashboardSummary(std::string_view body);

// "2 pending approval(s), 1 critical signal(s)".
std::string attentionMessage(const DashboardSummary& summary);

// Posts one desktop notification and waits for the posting command (bounded,
// and ended by a stop request).
Status notify(const std::string& title, const std::string& message, std::stop_token stop = {});

struct WatcherDeps {
    std::function<Result<HttpResponse>(const HttpRequest&)> send = httpRequest;
    std::function<void(const std::string& title, const std::string& message)> notify;
    // Waits between polls; returning false ends the loop.
    std::function<bool(std::chrono::seconds)> pause;
    // Ends the loop, its pause and its request in flight.
    std::stop_token stop;
};

// The attention watcher loop; returns at once when there is nothing to watch
// (no connection, or no URL or token), otherwise polls until `stop` is requested.
void pollDashboard(std::optional<HalvoConfig> connection, std::stop_token stop);
// The same loop with its requests, notifications and pauses supplied.
void watchDashboard(const std::optional<HalvoConfig>& connection, const WatcherDeps& deps);

}  // namespace halvo
