#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config_store.h"
#include "http.h"

namespace halvo {

inline constexpr std::chrono::seconds kWatcherPollInterval{30};
// A server that accepts the connection and then stays silent must not stall the
// watcher for good; a reply slower than one poll interval is of no use anyway.
inline constexpr std::chrono::seconds kWatcherRequestTimeout{30};

// The two numbers of the server's dashboard summary that need the operator.
struct dashboardSummary {
    long long approvalsPending = 0;
    long long signalsCritical = 0;
    long long count() const { return approvalsPending + signalsCritical; }
};

// Any JSON object (an error reply included) reads as a summary, missing or null
// numbers as 0; text that is not JSON or has the wrong shape gives nothing.
std::optional<dashboardSummary> parseDashboardSummary(std::string_view body);

// "2 pending approval(s), 1 critical signal(s)".
std::string attentionMessage(const dashboardSummary& summary);

// Posts one desktop notification and waits for the posting command (bounded).
Status notify(const std::string& title, const std::string& message);

struct WatcherDeps {
    std::function<Result<HttpResponse>(const HttpRequest&)> send = httpRequest;
    std::function<void(const std::string& title, const std::string& message)> notify;
    // Waits between polls; returning false ends the loop (only tests do that).
    std::function<bool(std::chrono::seconds)> pause;
    std::chrono::seconds requestTimeout = kWatcherRequestTimeout;
};

// The attention watcher loop; returns at once when there is nothing to watch
// (no connection, or no URL or token), otherwise polls for the life of the process.
void pollDashboard(std::optional<HalvoConfig> connection);
// The same loop with its requests, notifications and pauses supplied.
void watchDashboard(const std::optional<HalvoConfig>& connection, const WatcherDeps& deps);

}  // namespace halvo
