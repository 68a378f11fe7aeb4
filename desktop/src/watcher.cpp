/*
 * Polls the dashboard summary of one connection and raises a notice when pending approvals or
 * critical signals increase. run waits for a usable connection, copies it together with its
 * generation and stop source, and hands them to watch, which polls until that connection is
 * replaced or the shell stops. follow may be called from another thread: it swaps the connection
 * under mu_, raises the generation and stops the old source, which ends requests and pauses in
 * progress. Rises pass through attentionNotice, which drops what the window already shows, and go
 * out through the hooks.
 */
#include "watcher.h"

#include <nlohmann/json.hpp>
#include <set>

#include "background_tasks.h"
#include "halvo/json_fields.h"
#include "signin/consent.h"

namespace halvo {
namespace {

std::string counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "pool:tank", "pool:tank and host:web-01", "pool:tank, host:web-01 and 2 more".
std::string listed(const std::vector<std::string>& targets) {
    // The list must not be empty; attentionNotice checks this before calling.
    if (targets.size() == 1) return targets[0];
    if (targets.size() == 2) return targets[0] + " and " + targets[1];
    return targets[0] + ", " + targets[1] + " and " + std::to_string(targets.size() - 2) + " more";
}

bool usable(const std::optional<HalvoConfig>& connection) {
    return connection && !connection->apiUrl.empty() && !connection->token.empty();
}

}  // namespace

std::optional<DashboardSummary> parseDashboardSummary(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    if (json.is_null()) return DashboardSummary{};
    if (!json.is_object()) return std::nullopt;

    auto approvals = readInteger<long long>(json, "approvals_pending");
    if (!approvals) return std::nullopt;
    long long critical = 0;
    // A missing or null breakdown counts as no critical signals, but one of another type rejects
    // the whole body.
    if (auto severities = json.find("signals_by_severity"); severities != json.end() && !severities->is_null()) {
        if (!severities->is_object()) return std::nullopt;
        auto count = readInteger<long long>(*severities, "critical");
        if (!count) return std::nullopt;
        critical = *count;
    }
    return DashboardSummary{*approvals, critical};
}

std::optional<std::map<std::string, std::string>> parseOpenCriticalSignals(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("items") || !json["items"].is_array()) return std::nullopt;
    static const std::set<std::string> kOpen = {"raised", "acknowledged", "acting"};
    std::map<std::string, std::string> open;
    for (const auto& signal : json["items"]) {
        // A malformed entry is skipped and does not cost the rest of the list.
        if (!signal.is_object()) continue;
        auto id = readText(signal, "id");
        auto severity = readText(signal, "severity");
        auto state = readText(signal, "state");
        auto target = readText(signal, "target");
        if (!id || !severity || !state || !target || id->empty()) continue;
        if (*severity == "critical" && kOpen.contains(*state)) open.emplace(*id, *target);
    }
    return open;
}

std::optional<sys::Notice> attentionNotice(const AttentionRise& rise,
                                           const std::function<bool(std::string_view route)>& showing) {
    bool approvals = rise.approvals > 0 && !showing("#/ops");
    bool critical = rise.critical > 0 && !showing("#/signals");
    if (!approvals && !critical) return std::nullopt;
    std::string body;
    if (approvals) body = counted(rise.approvals, "new approval waiting", "new approvals waiting");
    if (critical) {
        if (!body.empty()) body += " · ";
        body += counted(rise.critical, "new critical signal", "new critical signals");
        // The count comes from the summary and the targets from a separate request, so targets can
        // be missing or fewer: three new signals on one pool read "3 new critical signals on
        // pool:tank".
        if (!rise.targets.empty()) body += " on " + listed(rise.targets);
    }
    // A critical signal is the more urgent of the two, so it decides where Open leads.
    return sys::Notice{.title = "Halvo",
                       .body = body,
                       .urgency = critical ? sys::Urgency::Critical : sys::Urgency::Normal,
                       .route = critical ? "#/signals" : "#/ops"};
}

sys::Notice signInAgainNotice(const std::string& apiUrl) {
    std::string server = serverForConsent(apiUrl).value_or("The server");
    return {.title = "Halvo: sign in again",
            .body = server + " no longer accepts the saved connection. Open Halvo to sign in again.",
            .urgency = sys::Urgency::Normal,
            .route = ""};
}

AttentionWatcher::AttentionWatcher(WatcherHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.pause)
        hooks_.pause = [](std::chrono::milliseconds interval, std::stop_token stop) {
            pauseFor(interval, stop);
            return true;
        };
}

void AttentionWatcher::follow(std::optional<HalvoConfig> connection) {
    std::lock_guard lock(mu_);
    connection_ = std::move(connection);
    // Every call counts as a change, even with the same connection, so polling starts over with a
    // new baseline. The value 0 lasts only until the first call.
    ++generation_;
    // Callbacks registered on the old token run inside this call while mu_ is held, so they must
    // not lock it. A requested stop cannot be withdrawn, hence the fresh source.
    followed_.request_stop();
    followed_ = std::stop_source();
    changed_.notify_all();
}

void AttentionWatcher::followAtStart(std::optional<HalvoConfig> connection) {
    {
        std::lock_guard lock(mu_);
        if (generation_ != 0) return;
    }
    follow(std::move(connection));
}

bool AttentionWatcher::current(std::uint64_t generation) {
    std::lock_guard lock(mu_);
    return generation == generation_;
}

void AttentionWatcher::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::optional<HalvoConfig> connection;
        std::uint64_t generation = 0;
        std::stop_source followed;
        {
            std::unique_lock lock(mu_);
            changed_.wait(lock, stop, [&] { return usable(connection_); });
            if (stop.stop_requested()) return;
            // Taken under one lock so that all three belong to the same connection. The copied
            // stop source shares its state with followed_, so a later follow stops this one too.
            connection = connection_;
            generation = generation_;
            followed = followed_;
        }
        // The poll's requests and pauses end when the shell stops or the connection changes.
        std::stop_callback relay(stop, [followed]() mutable { followed.request_stop(); });
        if (!watch(*connection, generation, followed.get_token())) return;
    }
}

bool AttentionWatcher::watch(const HalvoConfig& connection, std::uint64_t generation, std::stop_token stop) {
    HttpRequest summaryRequest;
    summaryRequest.url = connection.apiUrl + "/api/v1/dashboard/summary";
    summaryRequest.headers["Authorization"] = "Bearer " + connection.token;
    summaryRequest.stop = stop;
    HttpRequest signalsRequest = summaryRequest;
    signalsRequest.url = connection.apiUrl + "/api/v1/signals?limit=200";

    std::optional<DashboardSummary> last;
    // Unset means no list was read yet, so nothing can be called new; an empty map means there
    // were none.
    std::optional<std::map<std::string, std::string>> knownCritical;
    // Returns the targets of signals absent from knownCritical, each target once, then makes the
    // fetched list the new known set. If the request fails or the body is no list, the known set
    // stays as it is and no targets are named.
    auto newCriticalTargets = [&] {
        std::vector<std::string> targets;
        auto reply = hooks_.send(signalsRequest);
        if (!reply || reply->status / 100 != 2) return targets;
        auto open = parseOpenCriticalSignals(reply->body);
        if (!open) return targets;
        for (const auto& [id, target] : *open)
            if (knownCritical && !knownCritical->contains(id) && !target.empty() &&
                std::find(targets.begin(), targets.end(), target) == targets.end())
                targets.push_back(target);
        knownCritical = std::move(open);
        return targets;
    };

    while (true) {
        auto reply = hooks_.send(summaryRequest);
        // A reply that arrives after the connection changed belongs to the old one and is dropped.
        if (stop.stop_requested() || !current(generation)) break;
        if (reply && reply->status == 401) {
            // Once per connection; then nothing is asked until a new one is saved.
            hooks_.reading(std::nullopt);
            if (hooks_.notify && hooks_.notificationsOn()) hooks_.notify(signInAgainNotice(connection.apiUrl), stop);
            std::unique_lock lock(mu_);
            changed_.wait(lock, stop, [&] { return generation != generation_; });
            break;
        }
        // No reply, an error status or a body that is no summary: nothing is known, nothing changes.
        auto summary = reply && reply->status / 100 == 2 ? parseDashboardSummary(reply->body) : std::nullopt;
        if (summary) {
            hooks_.reading(summary);
            // The first summary only sets the baseline and raises no notice. With no critical
            // signals, the empty map is right without a request.
            if (!last) {
                // What is open now is the baseline the next rise is named against.
                if (summary->signalsCritical > 0)
                    (void)newCriticalTargets();
                else
                    knownCritical.emplace();
            } else {
                // A fall counts as 0: approvals going 5, 3, 4 give rises of 0 and 1.
                AttentionRise rise{.approvals = std::max(0LL, summary->approvalsPending - last->approvalsPending),
                                   .critical = std::max(0LL, summary->signalsCritical - last->signalsCritical)};
                if (rise.critical > 0) rise.targets = newCriticalTargets();
                // Fetching the targets may have taken a while, so the connection is checked again
                // before a notice goes out.
                if (stop.stop_requested() || !current(generation)) break;
                auto notice = attentionNotice(rise, hooks_.showing);
                if (notice && hooks_.notify && hooks_.notificationsOn()) hooks_.notify(*notice, stop);
            }
            // Updated even when no notice was sent, so a rise hidden by the setting or an open
            // view is not announced later.
            last = summary;
        }
        if (!hooks_.pause(hooks_.interval, stop)) return false;
        if (stop.stop_requested() || !current(generation)) break;
    }
    // The last reading belonged to the replaced connection; on a plain stop it is left as it is.
    if (!current(generation)) hooks_.reading(std::nullopt);
    return true;
}

}  // namespace halvo
