#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "config_store.h"
#include "http.h"
#include "system/notifier.h"

namespace halvo {

inline constexpr std::chrono::seconds kWatcherPollInterval{30};

// The two numbers of the server's dashboard summary that need the operator.
struct DashboardSummary {
    long long approvalsPending = 0;
    long long signalsCritical = 0;
};

// Any JSON object (an error reply included) reads as a summary, missing or null
// numbers as 0; text that is not JSON or has the wrong shape gives nothing.
std::optional<DashboardSummary> parseDashboardSummary(std::string_view body);

// The open critical signals of a signals list ({"items": [...]}), id to target;
// nothing when the body is not such a list.
std::optional<std::map<std::string, std::string>> parseOpenCriticalSignals(std::string_view body);

// What rose since the previous reading; each count is compared on its own.
struct AttentionRise {
    long long approvals = 0;
    long long critical = 0;
    std::vector<std::string> targets;  // of the new critical signals, where known
};

// The notice for a rise ("2 new approvals waiting · 1 new critical signal on
// pool:tank"), leaving out what the window shows to the operator already
// (`showing("#/ops")`); nothing when nothing is left to say.
std::optional<sys::Notice> attentionNotice(const AttentionRise& rise,
                                           const std::function<bool(std::string_view route)>& showing);

// The notice when the server no longer takes the stored token.
sys::Notice signInAgainNotice(const std::string& apiUrl);

struct WatcherHooks {
    std::function<Result<HttpResponse>(const HttpRequest&)> send = httpRequest;
    // Posts a notice; the token ends a post that hangs (quit, or the connection changed).
    std::function<void(const sys::Notice&, std::stop_token)> notify;
    // Whether notifications are switched on; read before each one.
    std::function<bool()> notificationsOn = [] { return true; };
    // Whether the focused window shows this console view.
    std::function<bool(std::string_view route)> showing = [](std::string_view) { return false; };
    // Every summary read, and nothing once there is none to trust (signed out, forgotten).
    std::function<void(std::optional<DashboardSummary>)> reading = [](std::optional<DashboardSummary>) {};
    std::chrono::milliseconds interval = kWatcherPollInterval;
    // Waits between polls, ended early by the token; returning false ends the loop (tests).
    std::function<bool(std::chrono::milliseconds, std::stop_token)> pause;
};

// The attention watcher: polls the summary of the connection it follows every
// interval and notifies when pending approvals or open critical signals rise. It
// follows the connection as it changes: a saved one is polled at once, a cleared
// one is dropped at once (its request in flight is cancelled). On a 401 it says
// once that the operator must sign in again and waits for a new connection.
class AttentionWatcher {
public:
    explicit AttentionWatcher(WatcherHooks hooks);

    // The connection to watch from now on; nothing, or one without URL or token, stops watching.
    void follow(std::optional<HalvoConfig> connection);
    // The connection read at start: taken only when nothing was followed since, so
    // a slow keychain read cannot undo a connection the page saved meanwhile.
    void followAtStart(std::optional<HalvoConfig> connection);
    // The loop, until `stop` is requested (or a test's pause says so).
    void run(std::stop_token stop);
    // Where its readings and notices go; set before run().
    WatcherHooks& hooks() { return hooks_; }

private:
    // Polls one connection until it changes; false when the loop is to end.
    bool watch(const HalvoConfig& connection, std::uint64_t generation, std::stop_token stop);
    bool current(std::uint64_t generation);

    WatcherHooks hooks_;
    std::mutex mu_;
    std::condition_variable_any changed_;
    std::optional<HalvoConfig> connection_;
    std::uint64_t generation_ = 0;
    std::stop_source followed_;  // stopped when the connection changes
};

}  // namespace halvo
