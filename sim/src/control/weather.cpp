// --weather: small changes now and then, so the demo fleet looks alive.
#include "control/weather.h"

#include <set>

#include "api/operations.h"
#include "util.h"

namespace sim {

namespace {

// Weather adds records only up to these counts over the seed, then it resolves what it raised.
constexpr int maxWeatherSignals = 30;
// Counts only weather approvals still pending. At ten of them newApproval returns without a
// change, so the step passes quietly until fewer are pending.
constexpr int maxWeatherApprovals = 10;
// What weather made and what has since been closed is kept up to this many of each, so a long demo stays bounded.
constexpr size_t keepClosedWeather = 50;

// Visits the elements in order, so a predicate may count.
template <typename Pred>
void eraseIf(json& list, Pred pred) {
    // The survivors are moved into a new array that then replaces the old one, even when nothing
    // was erased. Pointers and references to elements of the list taken before the call are
    // therefore no longer usable after it.
    json kept = json::array();
    for (auto& record : list)
        if (!pred(record)) kept.push_back(std::move(record));
    list = std::move(kept);
}

// With a start position of 0, rfind can match only at the front, which makes this a starts-with
// test that does not search the rest of the id.
bool weatherMade(const json& record, const char* prefix) { return text(record, "id").rfind(prefix, 0) == 0; }

// Lists hold the newest first, so the closed records past the first keepClosedWeather are the oldest ones.
void pruneClosedSignals(FleetState& fleet) {
    // A state outside this set, or a missing one, counts as closed.
    static const std::set<std::string> open{"raised", "acknowledged", "acting", "muted"};
    size_t closed = 0;
    // The order of the && terms matters: the counter goes up only for closed weather signals, so
    // seed signals and open ones take no place in the quota. With 52 closed ones, the 51st and
    // 52nd in list order are erased.
    eraseIf(fleet.signals, [&](const json& sig) {
        return weatherMade(sig, "sig_w") && !open.count(text(sig, "state")) && ++closed > keepClosedWeather;
    });
}

void pruneClosedApprovals(FleetState& fleet) {
    // These are execution statuses. An approval that is no longer pending stays outside the quota
    // until its execution has reached one of them.
    static const std::set<std::string> finished{"completed", "failed", "cancelled", "denied", "revoked"};
    // Ids of the executions whose approvals are erased, collected first because the pass below
    // still looks executions up while it runs.
    std::set<std::string> gone;
    size_t closed = 0;
    eraseIf(fleet.approvals, [&](const json& approval) {
        if (!weatherMade(approval, "apr_w") || text(approval, "status") == "pending") return false;
        // An execution that cannot be found gives null and does not hold its approval back; the
        // approval then counts as closed.
        auto* exec = findBy(fleet.executions, "id", text(approval, "execution_id"));
        if (exec && !finished.count(text(*exec, "status"))) return false;  // still running
        if (++closed <= keepClosedWeather) return false;
        gone.insert(text(approval, "execution_id"));
        return true;
    });
    // An erased approval takes its execution with it, so the executions made by weather are
    // bounded as well.
    eraseIf(fleet.executions, [&](const json& entity) { return gone.count(text(entity, "id")) > 0; });
}

// Changes the health of one random check or service that already has a health member. The
// collected pointers stay good because nothing is added to or removed from entities in the
// meantime.
void flipCheck(App& app, FleetState& fleet) {
    std::vector<json*> candidates;
    for (auto& entity : fleet.entities)
        if ((text(entity, "type") == "check" || text(entity, "type") == "service") && entity.contains("health"))
            candidates.push_back(&entity);
    // An empty list would make the upper bound below -1 and leave nothing to index.
    if (candidates.empty()) return;
    auto& entity = *candidates[app.random(0, static_cast<int>(candidates.size()) - 1)];
    auto from = text(entity, "health");
    // From healthy, one draw in four goes down and the others degrade. From any other health the
    // entity returns to healthy, so repeated steps do not leave the whole fleet broken.
    std::string to = from == "healthy" ? (app.random(0, 3) == 0 ? "down" : "degraded") : "healthy";
    entity["health"] = to;
    entity["last_check_at"] = isoNow();
    // Published while the caller still holds the fleet's lock, so whoever reacts to the event and
    // then takes that lock sees the new health.
    app.bus().publish("health.changed", {{"slug", text(entity, "slug")}, {"from", from}, {"to", to}});
}

// Either resolves one raised weather signal or raises a new one. The loop leaves open at the last
// match, which is the oldest since new signals go in at the front. With none raised it goes on to
// raise one; with 1 to 29 the draw decides; from 30 on it resolves without drawing.
void raiseOrResolve(App& app, FleetState& fleet) {
    int weatherOpen = 0;
    json* open = nullptr;
    for (auto& sig : fleet.signals)
        if (text(sig, "id").rfind("sig_w", 0) == 0 && text(sig, "state") == "raised") ++weatherOpen, open = &sig;
    if (open && (weatherOpen >= maxWeatherSignals || app.random(0, 1) == 0)) {
        (*open)["state"] = "resolved";
        app.bus().publish("signal.resolved", {{"id", text(*open, "id")}, {"state", "resolved"}});
        return;
    }
    std::vector<json*> targets;
    for (auto& entity : fleet.entities)
        if (text(entity, "type") == "host" || text(entity, "type") == "service" || text(entity, "type") == "lxc")
            targets.push_back(&entity);
    if (targets.empty()) return;
    auto& target = *targets[app.random(0, static_cast<int>(targets.size()) - 1)];
    static const char* kinds[] = {"disk_pressure", "high_load", "cert_expiring", "backup_late", "latency_spike"};
    // "warning" fills two of the four places, so it comes up twice as often as either of the
    // others when draws are even.
    static const char* severities[] = {"info", "warning", "warning", "critical"};
    json sig{{"id", "sig_w" + randomToken(6)},
             {"target", text(target, "slug")},
             {"entity_id", text(target, "id")},
             {"kind", kinds[app.random(0, 4)]},
             {"severity", severities[app.random(0, 3)]},
             {"state", "raised"},
             {"occurrence_count", 1},
             {"last_seen_at", isoNow()}};
    // The front is where pruning expects the newest record. The list gets a copy, so the event
    // below can read sig after pruning has moved the list's elements.
    fleet.signals.insert(fleet.signals.begin(), sig);
    // Pruning on each insert is enough to keep the list bounded, and the signal just added is
    // raised, so it is not a candidate.
    pruneClosedSignals(fleet);
    app.bus().publish(
        "signal.raised",
        {{"id", sig["id"]}, {"severity", sig["severity"]}, {"target", sig["target"]}, {"state", "raised"}});
}

// Adds a restart execution and the approval that waits for it, joined by execution_id. Both are
// written under one hold of the fleet's lock, so no reader finds one without the other.
void newApproval(App& app, FleetState& fleet) {
    int pending = 0;
    for (const auto& approval : fleet.approvals)
        pending += text(approval, "id").rfind("apr_w", 0) == 0 && text(approval, "status") == "pending";
    if (pending >= maxWeatherApprovals) return;
    std::vector<json*> services;
    for (auto& entity : fleet.entities)
        if (text(entity, "type") == "service") services.push_back(&entity);
    if (services.empty()) return;
    auto& target = *services[app.random(0, static_cast<int>(services.size()) - 1)];
    auto execId = newUuid(), now = isoNow(), slug = text(target, "slug");
    fleet.executions.insert(fleet.executions.begin(), json{{"id", execId},
                                                           {"target", slug},
                                                           {"target_id", text(target, "id")},
                                                           {"verb", "restart"},
                                                           {"risk_class", "config_mutation"},
                                                           {"status", "pending_approval"},
                                                           {"created_at", now}});
    json approval{{"id", "apr_w" + randomToken(6)},
                  {"subject", slug},
                  {"action", "restart " + slug},
                  {"risk_class", "config_mutation"},
                  {"status", "pending"},
                  {"expires_at", isoTime(Clock::now() + std::chrono::hours(2))},
                  {"execution_id", execId}};
    fleet.approvals.insert(fleet.approvals.begin(), approval);
    // The new approval is still pending and is skipped by this pruning; only older, finished ones
    // can go.
    pruneClosedApprovals(fleet);
    // The execution is announced before the approval, whose event refers to it by id.
    app.bus().publish("execution.created", {{"id", execId}, {"status", "pending_approval"}, {"target", slug}});
    app.bus().publish("approval.requested",
                      {{"id", approval["id"]}, {"execution_id", execId}, {"action", approval["action"]}});
}

}  // namespace

// Runs one change under the fleet's lock. The helpers take the FleetState because calling with()
// again from inside would deadlock. Two of the four cases lead to raiseOrResolve, so signals
// change about twice as often as checks or approvals.
void weatherStep(App& app) {
    app.fleet().with([&](FleetState& fleet) {
        switch (app.random(0, 3)) {
            case 0:
                flipCheck(app, fleet);
                break;
            case 1:
            case 2:
                raiseOrResolve(app, fleet);
                break;
            default:
                newApproval(app, fleet);
                break;
        }
    });
}

// Each run schedules the next one only after its own step is done, so steps do not overlap and
// every gap is drawn anew. Returning when the app is stopping ends the chain. The task holds app
// by reference, so app must outlive it.
void startWeather(App& app) {
    app.scheduler().after(std::chrono::seconds(app.random(15, 45)), [&app] {
        if (app.stopping()) return;
        weatherStep(app);
        startWeather(app);
    });
}

}  // namespace sim
