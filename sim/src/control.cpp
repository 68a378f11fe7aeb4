// The test-only control interface (enabled by --control).
#include <algorithm>
#include <set>

#include "api_common.h"
#include "util.h"

namespace sim {

namespace {

// Checks one event and publishes it, returning the error reply for a bad one and nothing on
// success. The id is appended after publishing, so ids follows the order of the events.
std::optional<Reply> publishOne(App& app, const json& ev, json& ids) {
    if (!ev.is_object() || !ev.contains("type") || !ev["type"].is_string() || ev["type"].get<std::string>().empty())
        return errorReply(400, "every event needs a type");
    // The type is tested first because value() throws when a present field cannot convert to text.
    // An explicit null counts as present and is refused.
    if (ev.contains("correlation_id") && !ev["correlation_id"].is_string())
        return errorReply(400, "correlation_id must be text");
    if (ev.contains("data") && !ev["data"].is_object()) return errorReply(400, "data must be an object");
    ids.push_back(app.bus.publish(ev["type"].get<std::string>(), ev.value("data", json::object()),
                                  ev.value("correlation_id", std::string{})));
    return std::nullopt;
}

}  // namespace

// Runs one control call: the path after the first segment names it, so "faults/clear" comes from
// two segments, and an empty body counts as {}. Each matching branch returns its own reply, which
// leaves the last line for unknown names.
Reply handleControl(App& app, const Request& req) {
    if (!is(req, "POST")) return methodNotAllowed();
    std::string name;
    for (size_t i = 1; i < req.segments.size(); ++i) name += (i > 1 ? "/" : "") + req.segments[i];
    json body = json::object();
    if (!req.body.empty()) {
        body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return errorReply(400, "the body must be a JSON object");
    }
    if (name == "reset") {
        app.resetAll();
        return jsonReply({{"ok", true}, {"last_event_id", app.bus.lastId()}});
    }
    if (name == "emit") {
        json ids = json::array();
        if (body.contains("events")) {
            if (!body["events"].is_array() || body["events"].size() > 1000)
                return errorReply(400, "events must be a list of at most 1000");
            // Events are checked and published one at a time, so when the third is bad the first
            // two have already gone out and the reply carries the error, not their ids. Without an
            // "events" key the body itself is the single event.
            for (const auto& ev : body["events"])
                if (auto bad = publishOne(app, ev, ids)) return *bad;
        } else if (auto bad = publishOne(app, body, ids)) {
            return *bad;
        }
        return jsonReply({{"ids", ids}});
    }
    if (name == "chat") {
        if (!body.contains("events") || !body["events"].is_array() || body["events"].size() > 10000)
            return errorReply(400, "events must be a list of steps");
        // The size test and the push share one lock, so two calls at once cannot both take the
        // last place. The steps themselves are not inspected here.
        std::lock_guard lock(app.controlMu);
        if (app.chatScripts.size() >= Limits::chatQueue) return errorReply(409, "too many queued replies");
        app.chatScripts.push_back(body["events"]);
        return jsonReply({{"queued", app.chatScripts.size()}});
    }
    if (name == "fault") {
        Fault f;
        if (!body.contains("path") || !body["path"].is_string() || body["path"].get<std::string>().empty())
            return errorReply(400, "path is required");
        if (auto bad = onlyKeys(body, {"path", "method", "mode", "status", "body", "times", "delay_ms"})) return *bad;
        for (auto key : {"method", "mode"})
            if (body.contains(key) && !body[key].is_string())
                return errorReply(400, std::string(key) + " must be text");
        for (auto key : {"status", "times", "delay_ms"})
            if (body.contains(key) && !body[key].is_number_integer())
                return errorReply(400, std::string(key) + " must be a whole number");
        f.path = body["path"].get<std::string>();
        f.method = body.value("method", std::string{});
        f.mode = body.value("mode", std::string("status"));
        if (f.mode != "status" && f.mode != "hang" && f.mode != "non_json" && f.mode != "delay")
            return errorReply(400, "mode must be status, hang, non_json or delay");
        auto delay = body.value("delay_ms", 0LL);
        // The first comparison refuses a mismatch either way: delay mode without delay_ms, or
        // delay_ms with another mode. The range is tested for delay mode only, since elsewhere the
        // value is the default 0.
        if ((f.mode == "delay") != body.contains("delay_ms") || (f.mode == "delay" && (delay < 1 || delay > 60000)))
            return errorReply(400, "delay_ms (1 to 60000) goes with the delay mode, and only with it");
        f.delayMs = static_cast<int>(delay);
        auto status = body.value("status", 0LL);
        // A missing or zero status picks the default, 200 for non_json and 500 otherwise. Clamping
        // comes before the narrowing cast so that a huge number cannot wrap into the valid range:
        // 4294967496 would become 200, but is clamped to 1000 and refused by the next check.
        f.status = status == 0 ? (f.mode == "non_json" ? 200 : 500) : static_cast<int>(std::clamp(status, 0LL, 1000LL));
        if (f.status < 200 || f.status > 599) return errorReply(400, "status must be from 200 to 599");
        f.body = body.value("body", json());
        auto times = body.value("times", -1LL);
        if (times == 0 || times < -1) return errorReply(400, "times must be positive");
        // A missing count is -1, which stands for no limit and passes through min unchanged. The
        // ceiling of a million keeps larger counts within an int.
        f.times = static_cast<int>(std::min(times, 1000000LL));
        std::lock_guard lock(app.controlMu);
        if (app.faults.size() >= 100) return errorReply(409, "too many faults");
        int id = app.nextFaultId++;
        app.faults.emplace_back(id, f);
        return jsonReply({{"id", id}});
    }
    if (name == "faults/clear") {
        std::lock_guard lock(app.controlMu);
        app.faults.clear();
        // The generation moves under the lock and before the notify, so a waiter that compares
        // generations finds it changed on waking.
        ++app.faultGeneration;
        app.controlCv.notify_all();
        return jsonReply({{"ok", true}});
    }
    if (name == "release") {
        if (!body.contains("tag") || !(body["tag"].is_string() || body["tag"].is_null()))
            return errorReply(400, "tag must be text or null");
        std::lock_guard lock(app.controlMu);
        // Null stores an empty optional, meaning no tag. A missing key was refused above, so a tag
        // is not dropped by omission.
        app.releaseTag = body["tag"].is_null() ? std::nullopt : std::optional(body["tag"].get<std::string>());
        return jsonReply({{"ok", true}});
    }
    if (name == "summary") {
        if (auto bad = onlyKeys(body, {"approvals_pending", "signals_by_severity", "health", "entities_by_type"}))
            return *bad;
        auto lock = app.fleet.lock();
        // The whole body becomes the override, replacing an earlier one. The summary is read under
        // the same lock, so no other holder of it can change the state in between.
        app.fleet.state().summaryOverride = body;
        return jsonReply(app.fleet.summary());
    }
    if (name == "graph") {
        if (auto bad = onlyKeys(body, {"generate", "extra_edges"})) return *bad;
        json generated = nullptr;
        if (body.contains("generate")) {
            const auto& g = body["generate"];
            if (!g.is_object()) return errorReply(400, "generate must be an object");
            if (auto bad = onlyKeys(g, {"nodes", "edges", "seed"})) return *bad;
            // A count that is absent or not an integer falls back instead of being refused:
            // "nodes": "50" gives 1000 nodes.
            auto count = [&](const char* key, long long fallback) {
                return g.contains(key) && g[key].is_number_integer() ? g[key].get<long long>() : fallback;
            };
            // Edges default to twice the nodes, so 300 nodes get 600 edges. The values stay long
            // long until the range check has passed, and only then are narrowed.
            auto nodes = count("nodes", 1000), edges = count("edges", 2 * nodes), seed = count("seed", 1);
            if (nodes < 1 || nodes > 20000 || edges < 0 || edges > 100000)
                return errorReply(400, "nodes must be 1 to 20000 and edges 0 to 100000");
            generated = generatedGraph(static_cast<int>(nodes), static_cast<int>(edges), static_cast<unsigned>(seed));
        }
        json extra = body.value("extra_edges", json::array());
        if (!extra.is_array() || extra.size() > 1000) return errorReply(400, "extra_edges must be a list");
        for (const auto& edge : extra)
            if (!edge.is_object() || !edge.contains("source") || !edge["source"].is_string() ||
                !edge.contains("target") || !edge["target"].is_string() || !edge.contains("type") ||
                !edge["type"].is_string())
                return errorReply(400, "every extra edge needs source, target and type as text");
        // The lock is taken only now, so building a large graph does not block the fleet and a
        // refused call changes nothing. Both overrides are replaced each time: an empty body sets
        // the graph to null and the extra edges to an empty list.
        auto lock = app.fleet.lock();
        auto& s = app.fleet.state();
        s.graphOverride = std::move(generated);
        s.extraEdges = std::move(extra);
        return jsonReply({{"ok", true}});
    }
    if (name == "health") {
        if (auto bad = onlyKeys(body, {"slug", "health"})) return *bad;
        if (!body.contains("slug") || !body["slug"].is_string()) return errorReply(400, "slug is required");
        static const std::set<std::string> values{"healthy", "degraded", "down", "stale", "unknown"};
        if (!body.contains("health") || !body["health"].is_string() || !values.count(body["health"].get<std::string>()))
            return errorReply(400, "health must be healthy, degraded, down, stale or unknown");
        auto lock = app.fleet.lock();
        // The pointer leads into the fleet's own data, so the lock must be held until the reply is
        // built. The old health is read before it is overwritten, as the event reports both; the
        // event goes out even when they are equal.
        auto* e = app.fleet.entityBySlug(body["slug"].get<std::string>());
        if (!e) return errorReply(404, "no entity " + body["slug"].get<std::string>());
        auto from = text(*e, "health"), to = body["health"].get<std::string>();
        (*e)["health"] = to;
        (*e)["last_check_at"] = isoNow();
        app.bus.publish("health.changed", {{"slug", text(*e, "slug")}, {"from", from}, {"to", to}});
        return jsonReply(*e);
    }
    if (name == "requests" || name == "requests/clear") {
        std::lock_guard lock(app.controlMu);
        if (name == "requests/clear") {
            app.requestLog.clear();
            return jsonReply({{"ok", true}});
        }
        return jsonReply(json(app.requestLog));
    }
    if (name == "check") {
        if (auto bad = onlyKeys(body, {"id", "slug", "version"})) return *bad;
        std::string by = body.contains("id") ? "id" : "slug";
        // Equal answers mean both keys or neither, and either case is refused. The test must stay
        // on the left: with neither key, it stops body["slug"] from being read.
        if (body.contains("id") == body.contains("slug") || !body[by].is_string())
            return errorReply(400, "name the check by id or by slug");
        if (body.contains("version") && !body["version"].is_number_integer())
            return errorReply(400, "version must be a whole number");
        auto key = body[by].get<std::string>();
        auto lock = app.fleet.lock();
        auto* check = findBy(app.fleet.state().checks, by, key);
        if (!check) return errorReply(404, "no check " + key);
        // As if another client had changed the check: a console holding the old version meets a 412.
        long long current = check->value("version", 0LL);
        // Without a requested version the number goes up by one, so 4 becomes 5, and a check that
        // has none counts as 0 and becomes 1. Asking for 4 again is refused.
        long long next = body.value("version", current + 1);
        if (next <= current) return errorReply(400, "version must be above the current one");
        (*check)["version"] = next;
        return jsonReply(*check);
    }
    if (name == "weather") {
        weatherStep(app);
        return jsonReply({{"ok", true}});
    }
    return errorReply(404, "no control call " + name);
}

}  // namespace sim
