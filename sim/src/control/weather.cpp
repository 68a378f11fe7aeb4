// --weather: small changes now and then, so the demo fleet looks alive.
#include <set>

#include "control/weather.h"

#include "api/operations.h"
#include "util.h"

namespace sim {

namespace {

// Weather adds records only up to these counts over the seed, then it resolves what it raised.
constexpr int maxWeatherSignals = 30;
constexpr int maxWeatherApprovals = 10;
// What weather made and what has since been closed is kept up to this many of each, so a long demo stays bounded.
constexpr size_t keepClosedWeather = 50;

// Visits the elements in order, so a predicate may count.
template <typename Pred>
void eraseIf(json& list, Pred pred) {
    json kept = json::array();
    for (auto& x : list)
        if (!pred(x)) kept.push_back(std::move(x));
    list = std::move(kept);
}

bool weatherMade(const json& record, const char* prefix) { return text(record, "id").rfind(prefix, 0) == 0; }

// Lists hold the newest first, so the closed records past the first keepClosedWeather are the oldest ones.
void pruneClosedSignals(FleetState& s) {
    static const std::set<std::string> open{"raised", "acknowledged", "acting", "muted"};
    size_t closed = 0;
    eraseIf(s.signals, [&](const json& sig) {
        return weatherMade(sig, "sig_w") && !open.count(text(sig, "state")) && ++closed > keepClosedWeather;
    });
}

void pruneClosedApprovals(FleetState& s) {
    static const std::set<std::string> finished{"completed", "failed", "cancelled", "denied", "revoked"};
    std::set<std::string> gone;
    size_t closed = 0;
    eraseIf(s.approvals, [&](const json& a) {
        if (!weatherMade(a, "apr_w") || text(a, "status") == "pending") return false;
        auto* exec = findBy(s.executions, "id", text(a, "execution_id"));
        if (exec && !finished.count(text(*exec, "status"))) return false;  // still running
        if (++closed <= keepClosedWeather) return false;
        gone.insert(text(a, "execution_id"));
        return true;
    });
    eraseIf(s.executions, [&](const json& e) { return gone.count(text(e, "id")) > 0; });
}

void flipCheck(App& app, FleetState& s) {
    std::vector<json*> candidates;
    for (auto& e : s.entities)
        if ((text(e, "type") == "check" || text(e, "type") == "service") && e.contains("health"))
            candidates.push_back(&e);
    if (candidates.empty()) return;
    auto& e = *candidates[app.random(0, static_cast<int>(candidates.size()) - 1)];
    auto from = text(e, "health");
    std::string to = from == "healthy" ? (app.random(0, 3) == 0 ? "down" : "degraded") : "healthy";
    e["health"] = to;
    e["last_check_at"] = isoNow();
    app.bus().publish("health.changed", {{"slug", text(e, "slug")}, {"from", from}, {"to", to}});
}

void raiseOrResolve(App& app, FleetState& s) {
    int weatherOpen = 0;
    json* open = nullptr;
    for (auto& sig : s.signals)
        if (text(sig, "id").rfind("sig_w", 0) == 0 && text(sig, "state") == "raised") ++weatherOpen, open = &sig;
    if (open && (weatherOpen >= maxWeatherSignals || app.random(0, 1) == 0)) {
        (*open)["state"] = "resolved";
        app.bus().publish("signal.resolved", {{"id", text(*open, "id")}, {"state", "resolved"}});
        return;
    }
    std::vector<json*> targets;
    for (auto& e : s.entities)
        if (text(e, "type") == "host" || text(e, "type") == "service" || text(e, "type") == "lxc")
            targets.push_back(&e);
    if (targets.empty()) return;
    auto& t = *targets[app.random(0, static_cast<int>(targets.size()) - 1)];
    static const char* kinds[] = {"disk_pressure", "high_load", "cert_expiring", "backup_late", "latency_spike"};
    static const char* severities[] = {"info", "warning", "warning", "critical"};
    json sig{{"id", "sig_w" + randomToken(6)},
             {"target", text(t, "slug")},
             {"entity_id", text(t, "id")},
             {"kind", kinds[app.random(0, 4)]},
             {"severity", severities[app.random(0, 3)]},
             {"state", "raised"},
             {"occurrence_count", 1},
             {"last_seen_at", isoNow()}};
    s.signals.insert(s.signals.begin(), sig);
    pruneClosedSignals(s);
    app.bus().publish("signal.raised",
                    {{"id", sig["id"]}, {"severity", sig["severity"]}, {"target", sig["target"]}, {"state", "raised"}});
}

void newApproval(App& app, FleetState& s) {
    int pending = 0;
    for (const auto& a : s.approvals) pending += text(a, "id").rfind("apr_w", 0) == 0 && text(a, "status") == "pending";
    if (pending >= maxWeatherApprovals) return;
    std::vector<json*> services;
    for (auto& e : s.entities)
        if (text(e, "type") == "service") services.push_back(&e);
    if (services.empty()) return;
    auto& t = *services[app.random(0, static_cast<int>(services.size()) - 1)];
    auto execId = newUuid(), now = isoNow(), slug = text(t, "slug");
    s.executions.insert(s.executions.begin(), json{{"id", execId},
                                                   {"target", slug},
                                                   {"target_id", text(t, "id")},
                                                   {"verb", "restart"},
                                                   {"risk_class", "config_mutation"},
                                                   {"status", "pending_approval"},
                                                   {"created_at", now}});
    json a{{"id", "apr_w" + randomToken(6)},
           {"subject", slug},
           {"action", "restart " + slug},
           {"risk_class", "config_mutation"},
           {"status", "pending"},
           {"expires_at", isoTime(Clock::now() + std::chrono::hours(2))},
           {"execution_id", execId}};
    s.approvals.insert(s.approvals.begin(), a);
    pruneClosedApprovals(s);
    app.bus().publish("execution.created", {{"id", execId}, {"status", "pending_approval"}, {"target", slug}});
    app.bus().publish("approval.requested", {{"id", a["id"]}, {"execution_id", execId}, {"action", a["action"]}});
}

}  // namespace

void weatherStep(App& app) {
    app.fleet().with([&](FleetState& s) {
        switch (app.random(0, 3)) {
            case 0:
                flipCheck(app, s);
                break;
            case 1:
            case 2:
                raiseOrResolve(app, s);
                break;
            default:
                newApproval(app, s);
                break;
        }
    });
}

void startWeather(App& app) {
    app.scheduler().after(std::chrono::seconds(app.random(15, 45)), [&app] {
        if (app.stopping()) return;
        weatherStep(app);
        startWeather(app);
    });
}

}  // namespace sim
