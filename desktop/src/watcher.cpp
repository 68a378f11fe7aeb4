/*
 * Polls the dashboard summary and posts a desktop notification when the number of items needing
 * attention has risen since the last usable reply. The body is parsed into two counts, whose sum
 * is compared with a baseline kept inside the loop. The loop takes its request, notification and
 * pause functions from outside, and one entry point fills in the real ones.
 */
#include "watcher.h"

#include <nlohmann/json.hpp>

#include "background_tasks.h"
#include "halvo/json_fields.h"
#include "system/notify.h"

namespace halvo {

std::optional<DashboardSummary> parseDashboardSummary(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    // A bare null counts as a valid summary of zeros, so it also resets the baseline.
    if (json.is_null()) return DashboardSummary{};
    if (!json.is_object()) return std::nullopt;

    auto approvals = readInteger<long long>(json, "approvals_pending");
    if (!approvals) return std::nullopt;
    long long critical = 0;
    // An absent or null severity map leaves the critical count at 0; any other non-object rejects
    // the whole summary.
    if (auto severities = json.find("signals_by_severity"); severities != json.end() && !severities->is_null()) {
        if (!severities->is_object()) return std::nullopt;
        auto count = readInteger<long long>(*severities, "critical");
        if (!count) return std::nullopt;
        critical = *count;
    }
    return DashboardSummary{*approvals, critical};
}

std::string attentionMessage(const DashboardSummary& summary) {
    return std::to_string(summary.approvalsPending) + " pending approval(s), " +
           std::to_string(summary.signalsCritical) + " critical signal(s)";
}

Status notify(const std::string& title, const std::string& message, std::stop_token stop) {
    return sys::postNotification(sys::nativeNotifyCommand(title, message), sys::kNotifyTimeout, stop);
}

void watchDashboard(const std::optional<HalvoConfig>& connection, const WatcherDeps& deps) {
    if (!connection || connection->apiUrl.empty() || connection->token.empty()) return;

    HttpRequest request;
    request.url = connection->apiUrl + "/api/v1/dashboard/summary";
    request.headers["Authorization"] = "Bearer " + connection->token;
    request.stop = deps.stop;

    bool firstPoll = true;
    long long baseline = 0;
    do {
        // The status is not looked at: an error object reads as a summary of 0.
        auto reply = deps.send(request);
        if (deps.stop.stop_requested()) return;
        // A failed poll leaves the baseline alone; continue goes to the loop condition, so the
        // pause still applies.
        if (!reply) continue;
        auto summary = parseDashboardSummary(reply->body);
        if (!summary) continue;
        // The first usable reply only sets the baseline. Totals of 3, 5, 5, 2, 4 notify at 5 and
        // at 4, because the baseline also follows a fall.
        if (!firstPoll && summary->count() > baseline) deps.notify("Halvo", attentionMessage(*summary));
        firstPoll = false;
        baseline = summary->count();
    } while (!deps.stop.stop_requested() && deps.pause(kWatcherPollInterval));
}

void pollDashboard(std::optional<HalvoConfig> connection, std::stop_token stop) {
    WatcherDeps deps;
    deps.stop = stop;
    // The result is dropped so that a failed notification does not end the polling.
    deps.notify = [stop](const std::string& title, const std::string& message) { (void)notify(title, message, stop); };
    deps.pause = [stop](std::chrono::seconds interval) { return pauseFor(interval, stop); };
    watchDashboard(connection, deps);
}

}  // namespace halvo
