#include "watcher.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <thread>

#include "system/notify.h"

namespace halvo {
namespace {

// A missing or null number reads as 0; any other non-integer spoils the reply.
std::optional<long long> countField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
        return std::nullopt;
    return it->get<long long>();
}

}  // namespace

std::optional<dashboardSummary> parseDashboardSummary(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    if (json.is_null()) return dashboardSummary{};
    if (!json.is_object()) return std::nullopt;

    dashboardSummary summary;
    auto approvals = countField(json, "approvals_pending");
    if (!approvals) return std::nullopt;
    summary.approvalsPending = *approvals;

    auto severities = json.find("signals_by_severity");
    if (severities != json.end() && !severities->is_null()) {
        if (!severities->is_object()) return std::nullopt;
        auto critical = countField(*severities, "critical");
        if (!critical) return std::nullopt;
        summary.signalsCritical = *critical;
    }
    return summary;
}

std::string attentionMessage(const dashboardSummary& summary) {
    return std::to_string(summary.approvalsPending) + " pending approval(s), " +
           std::to_string(summary.signalsCritical) + " critical signal(s)";
}

Status notify(const std::string& title, const std::string& message) {
    return sys::postNotification(sys::nativeNotifyCommand(title, message));
}

void watchDashboard(const std::optional<HalvoConfig>& connection, const WatcherDeps& deps) {
    if (!connection || connection->apiUrl.empty() || connection->token.empty()) return;

    HttpRequest request;
    request.url = connection->apiUrl + "/api/v1/dashboard/summary";
    request.headers["Authorization"] = "Bearer " + connection->token;
    request.timeout = deps.requestTimeout;

    bool firstPoll = true;
    long long baseline = 0;
    do {
        // The status is not looked at: an error object reads as a summary of 0.
        auto reply = deps.send(request);
        if (!reply) continue;
        auto summary = parseDashboardSummary(reply->body);
        if (!summary) continue;
        if (!firstPoll && summary->count() > baseline) deps.notify("Halvo", attentionMessage(*summary));
        firstPoll = false;
        baseline = summary->count();
    } while (deps.pause(kWatcherPollInterval));
}

void pollDashboard(std::optional<HalvoConfig> connection) {
    WatcherDeps deps;
    deps.notify = [](const std::string& title, const std::string& message) { (void)notify(title, message); };
    deps.pause = [](std::chrono::seconds interval) {
        std::this_thread::sleep_for(interval);
        return true;
    };
    watchDashboard(connection, deps);
}

}  // namespace halvo
