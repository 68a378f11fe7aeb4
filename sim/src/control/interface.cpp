// The test-only control interface (enabled by --control).
#include <algorithm>
#include <set>

#include "api/areas.h"
#include "control/signals.h"
#include "control/weather.h"
#include "fleet/graph.h"
#include "halvo/encoding.h"
#include "util.h"

namespace sim {

namespace {

Result<uint64_t> publishOne(App& app, const json& ev) {
    if (!ev.is_object() || !ev.contains("type") || !ev["type"].is_string() || ev["type"].get<std::string>().empty())
        return fail(ErrorCode::BadRequest, "every event needs a type");
    if (ev.contains("correlation_id") && !ev["correlation_id"].is_string())
        return fail(ErrorCode::BadRequest, "correlation_id must be text");
    if (ev.contains("data") && !ev["data"].is_object()) return fail(ErrorCode::BadRequest, "data must be an object");
    return app.bus().publish(ev["type"].get<std::string>(), ev.value("data", json::object()),
                           ev.value("correlation_id", std::string{}));
}

Result<Reply> reset(Call& c) {
    c.app.resetAll();
    return jsonReply({{"ok", true}, {"last_event_id", c.app.bus().lastId()}});
}

Result<Reply> emit(Call& c) {
    const auto& body = c.body;
    json ids = json::array();
    if (body.contains("events")) {
        if (!body["events"].is_array() || body["events"].size() > 1000)
            return fail(ErrorCode::BadRequest, "events must be a list of at most 1000");
        for (const auto& ev : body["events"]) {
            auto id = publishOne(c.app, ev);
            if (!id) return fail(std::move(id).error());
            ids.push_back(*id);
        }
    } else {
        auto id = publishOne(c.app, body);
        if (!id) return fail(std::move(id).error());
        ids.push_back(*id);
    }
    return jsonReply({{"ids", ids}});
}

Result<Reply> queueChat(Call& c) {
    const auto& body = c.body;
    if (!body.contains("events") || !body["events"].is_array() || body["events"].size() > 10000)
        return fail(ErrorCode::BadRequest, "events must be a list of steps");
    auto queued = c.app.control().queueChat(body["events"]);
    if (!queued) return fail(std::move(queued).error());
    return jsonReply({{"queued", *queued}});
}

// A long reply with every kind of block (headings, paragraphs, lists, code, a table, a quote) of
// exactly `bytes` characters, for benchmarks of the console's streamed Markdown.
std::string benchmarkMarkdown(size_t bytes) {
    std::string out;
    for (int n = 1; out.size() < bytes; ++n) {
        auto i = std::to_string(n);
        out += "## Section " + i + "\n\nVelis checked **host:web-" + i +
               "** and *service:nginx*; the `uptime` is fine and the [runbook](https://docs.example.lan/runbooks/" + i +
               ") still applies to this host.\n\n- load average 0." + i +
               "\n- memory at 42%\n  - swap unused\n- disk `/var` at 61%\n\n1. Inspect\n2. Restart\n3. Verify\n\n"
               "```sh\nsystemctl status nginx --no-pager\njournalctl -u nginx -n " +
               i + "\n```\n\n| Host | CPU | State |\n|:--|--:|:-:|\n| web-" + i + " | " + std::to_string(n % 90 + 5) +
               "% | healthy |\n| db-" + i + " | 71% | degraded |\n\n> Checked at 09:" + std::to_string(10 + n % 50) +
               "; nothing else changed.\n\n";
    }
    out.resize(bytes);
    return out;
}

// The benchmark reply cut into `deltas` pieces of nearly equal size, then the whole text once more, as
// Velis ends; queued like a scripted reply.
Result<Reply> queueBenchmarkReply(Call& c) {
    auto bytes = c.body.value("bytes", json(0)), deltas = c.body.value("deltas", json(0));
    if (!bytes.is_number_unsigned() || !deltas.is_number_unsigned() || bytes.get<size_t>() > 4'000'000 ||
        deltas.get<size_t>() == 0 || deltas.get<size_t>() > std::min<size_t>(bytes.get<size_t>(), 100'000))
        return fail(ErrorCode::BadRequest, "bytes (at most 4000000) and deltas (1 to bytes, at most 100000) are required");
    auto text = benchmarkMarkdown(bytes.get<size_t>());
    size_t pieces = deltas.get<size_t>();
    json steps = json::array();
    for (size_t i = 0; i < pieces; ++i) {
        size_t from = text.size() * i / pieces, to = text.size() * (i + 1) / pieces;
        steps.push_back({{"type", "text_delta"}, {"data", text.substr(from, to - from)}});
    }
    steps.push_back({{"type", "text"}, {"data", text}});
    auto queued = c.app.control().queueChat(std::move(steps));
    if (!queued) return fail(std::move(queued).error());
    return jsonReply({{"queued", *queued}});
}

Result<Reply> addFault(Call& c) {
    const auto& body = c.body;
    if (!body.contains("path") || !body["path"].is_string() || body["path"].get<std::string>().empty())
        return fail(ErrorCode::BadRequest, "path is required");
    for (auto key : {"method", "mode", "location", "body_base64"})
        if (body.contains(key) && !body[key].is_string())
            return fail(ErrorCode::BadRequest, std::string(key) + " must be text");
    for (auto key : {"status", "times", "delay_ms", "interval_ms", "inflated_mib"})
        if (body.contains(key) && !body[key].is_number_integer())
            return fail(ErrorCode::BadRequest, std::string(key) + " must be a whole number");
    Fault f;
    f.path = body["path"].get<std::string>();
    f.method = body.value("method", std::string{});
    f.mode = body.value("mode", std::string("status"));
    static const std::set<std::string> modes = {"status", "hang",    "non_json", "delay",
                                                "drip",   "endless", "gzip",     "redirect"};
    if (!modes.contains(f.mode))
        return fail(ErrorCode::BadRequest, "mode must be status, hang, non_json, delay, drip, endless, gzip or redirect");
    auto delay = body.value("delay_ms", 0LL);
    if ((f.mode == "delay") != body.contains("delay_ms") || (f.mode == "delay" && (delay < 1 || delay > 60000)))
        return fail(ErrorCode::BadRequest, "delay_ms (1 to 60000) goes with the delay mode, and only with it");
    f.delayMs = static_cast<int>(delay);
    auto status = body.value("status", 0LL);
    long long fallback = f.mode == "status" ? 500 : f.mode == "redirect" ? 302 : 200;
    f.status = status == 0 ? static_cast<int>(fallback) : static_cast<int>(std::clamp(status, 0LL, 1000LL));
    if (f.status < 200 || f.status > 599) return fail(ErrorCode::BadRequest, "status must be from 200 to 599");
    f.location = body.value("location", std::string{});
    if (f.mode == "redirect" && (f.location.empty() || f.status / 100 != 3))
        return fail(ErrorCode::BadRequest, "a redirect needs a location and a 3xx status");
    f.intervalMs = static_cast<int>(std::clamp(body.value("interval_ms", 1000LL), 0LL, 600000LL));
    f.inflatedMib = std::clamp(body.value("inflated_mib", 2048LL), 1LL, 1LL << 20);
    f.body = body.value("body", json());
    // Bytes that JSON text cannot carry (invalid UTF-8), answered as plain text.
    if (body.contains("body_base64")) {
        auto bytes = halvo::base64Decode(body["body_base64"].get<std::string>());
        if (!bytes) return fail(ErrorCode::BadRequest, "body_base64 is not base64");
        f.body = json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    auto times = body.value("times", -1LL);
    if (times == 0 || times < -1) return fail(ErrorCode::BadRequest, "times must be positive");
    f.times = static_cast<int>(std::min(times, 1000000LL));
    auto id = c.app.control().addFault(std::move(f));
    if (!id) return fail(std::move(id).error());
    return jsonReply({{"id", *id}});
}

Result<Reply> clearFaults(Call& c) {
    c.app.control().clearFaults();
    return jsonReply({{"ok", true}});
}

Result<Reply> setRelease(Call& c) {
    const auto& body = c.body;
    if (!body.contains("tag") || !(body["tag"].is_string() || body["tag"].is_null()))
        return fail(ErrorCode::BadRequest, "tag must be text or null");
    c.app.control().setReleaseTag(body["tag"].is_null() ? std::nullopt
                                                        : std::optional(body["tag"].get<std::string>()));
    return jsonReply({{"ok", true}});
}

Result<Reply> overrideSummary(Call& c) {
    return c.app.fleet().with([&](FleetState& s) {
        s.summaryOverride = c.body;
        return jsonReply(s.summary());
    });
}

// Answers GET /graph with a generated graph instead of the fleet's, and adds edges to every graph answer.
Result<Reply> setGraph(Call& c) {
    const auto& body = c.body;
    json generated = nullptr;
    if (body.contains("generate")) {
        const auto& g = body["generate"];
        if (!g.is_object()) return fail(ErrorCode::BadRequest, "generate must be an object");
        for (const auto& [key, value] : g.items())
            if (key != "nodes" && key != "edges" && key != "seed")
                return fail(ErrorCode::BadRequest, "unknown body key: generate." + key);
        auto count = [&](const char* key, long long fallback) {
            return g.contains(key) && g[key].is_number_integer() ? g[key].get<long long>() : fallback;
        };
        auto nodes = count("nodes", 1000), edges = count("edges", 2 * nodes), seed = count("seed", 1);
        if (nodes < 1 || nodes > 20000 || edges < 0 || edges > 100000)
            return fail(ErrorCode::BadRequest, "nodes must be 1 to 20000 and edges 0 to 100000");
        generated = generatedGraph(static_cast<int>(nodes), static_cast<int>(edges), static_cast<unsigned>(seed));
    }
    json extra = body.value("extra_edges", json::array());
    if (!extra.is_array() || extra.size() > 1000) return fail(ErrorCode::BadRequest, "extra_edges must be a list");
    for (const auto& edge : extra)
        if (!edge.is_object() || !edge.contains("source") || !edge["source"].is_string() || !edge.contains("target") ||
            !edge["target"].is_string() || !edge.contains("type") || !edge["type"].is_string())
            return fail(ErrorCode::BadRequest, "every extra edge needs source, target and type as text");
    return c.app.fleet().with([&](FleetState& s) {
        s.graphOverride = std::move(generated);
        s.extraEdges = std::move(extra);
        return jsonReply({{"ok", true}});
    });
}

Result<Reply> setHealth(Call& c) {
    const auto& body = c.body;
    if (!body.contains("slug") || !body["slug"].is_string()) return fail(ErrorCode::BadRequest, "slug is required");
    static const std::set<std::string> values{"healthy", "degraded", "down", "stale", "unknown"};
    if (!body.contains("health") || !body["health"].is_string() || !values.count(body["health"].get<std::string>()))
        return fail(ErrorCode::BadRequest, "health must be healthy, degraded, down, stale or unknown");
    auto slug = body["slug"].get<std::string>(), to = body["health"].get<std::string>();
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* e = s.entityBySlug(slug);
        if (!e) return fail(ErrorCode::NotFound, "no entity " + slug);
        auto from = text(*e, "health");
        (*e)["health"] = to;
        (*e)["last_check_at"] = isoNow();
        c.app.bus().publish("health.changed", {{"slug", text(*e, "slug")}, {"from", from}, {"to", to}});
        return jsonReply(*e);
    });
}

Result<Reply> requests(Call& c) {
    return jsonReply(c.app.control().requests());
}

Result<Reply> clearRequests(Call& c) {
    c.app.control().clearRequests();
    return jsonReply({{"ok", true}});
}

// As if another client had changed the check: a console holding the old version meets a 412.
Result<Reply> raiseCheckVersion(Call& c) {
    const auto& body = c.body;
    std::string by = body.contains("id") ? "id" : "slug";
    if (body.contains("id") == body.contains("slug") || !body[by].is_string())
        return fail(ErrorCode::BadRequest, "name the check by id or by slug");
    if (body.contains("version") && !body["version"].is_number_integer())
        return fail(ErrorCode::BadRequest, "version must be a whole number");
    auto key = body[by].get<std::string>();
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* check = findBy(s.checks, by, key);
        if (!check) return fail(ErrorCode::NotFound, "no check " + key);
        long long current = check->value("version", 0LL);
        long long next = body.value("version", current + 1);
        if (next <= current) return fail(ErrorCode::BadRequest, "version must be above the current one");
        (*check)["version"] = next;
        return jsonReply(*check);
    });
}

// Lists of up to 1000 records, each a JSON object.
bool recordList(const json& value) {
    return value.is_array() && value.size() <= 1000 &&
           std::all_of(value.begin(), value.end(), [](const json& x) { return x.is_object(); });
}

// Replaces what Velis has learned (the outcome trend, the capability timeline, patterns, skills) until a reset.
Result<Reply> setLearning(Call& c) {
    static const std::pair<const char*, json FleetState::*> lists[] = {{"trend", &FleetState::trend},
                                                                       {"timeline", &FleetState::timeline},
                                                                       {"patterns", &FleetState::patterns},
                                                                       {"skills", &FleetState::skills}};
    for (const auto& [key, member] : lists)
        if (c.body.contains(key) && !recordList(c.body[key]))
            return fail(ErrorCode::BadRequest, std::string(key) + " must be a list of at most 1000 objects");
    return c.app.fleet().with([&](FleetState& s) {
        for (const auto& [key, member] : lists)
            if (c.body.contains(key)) s.*member = c.body[key];
        return jsonReply({{"ok", true}});
    });
}

// Adds knowledge records ahead of the seed's, newest first. A record's `snippet`, when it has one, is its search
// snippet exactly as given, markup and all, as a server with its own highlighter might send it.
Result<Reply> addKnowledge(Call& c) {
    const auto& items = c.body.value("items", json());
    if (!recordList(items)) return fail(ErrorCode::BadRequest, "items must be a list of at most 1000 objects");
    for (const auto& k : items)
        if (!k.contains("slug") || !k["slug"].is_string() || !k.contains("title") || !k["title"].is_string() ||
            (k.contains("snippet") && !k["snippet"].is_string()))
            return fail(ErrorCode::BadRequest, "every item needs slug and title as text; a snippet is text");
    return c.app.fleet().with([&](FleetState& s) {
        s.knowledge.insert(s.knowledge.begin(), items.begin(), items.end());
        return jsonReply({{"ok", true}, {"total", s.knowledge.size()}});
    });
}

Result<Reply> weather(Call& c) {
    weatherStep(c.app);
    return jsonReply({{"ok", true}});
}

}  // namespace

const Area& controlArea() {
    static const Area area{
        "control",
        Auth::None,
        {
            {"POST", "/__control/reset", reset, {}, Body::control()},
            {"POST", "/__control/emit", emit, {}, Body::control({"type", "correlation_id", "data", "events"})},
            {"POST", "/__control/chat", queueChat, {}, Body::control({"events"})},
            {"POST", "/__control/chat/markdown", queueBenchmarkReply, {}, Body::control({"bytes", "deltas"})},
            {"POST",
             "/__control/fault",
             addFault,
             {},
             Body::control({"path", "method", "mode", "status", "body", "times", "delay_ms", "interval_ms", "location",
                            "inflated_mib", "body_base64"})},
            {"POST", "/__control/faults/clear", clearFaults, {}, Body::control()},
            {"POST", "/__control/release", setRelease, {}, Body::control({"tag"})},
            {"POST",
             "/__control/summary",
             overrideSummary,
             {},
             Body::control({"approvals_pending", "signals_by_severity", "health", "entities_by_type"})},
            {"POST", "/__control/graph", setGraph, {}, Body::control({"generate", "extra_edges"})},
            {"POST", "/__control/health", setHealth, {}, Body::control({"slug", "health"})},
            {"POST", "/__control/requests", requests, {}, Body::control()},
            {"POST", "/__control/requests/clear", clearRequests, {}, Body::control()},
            {"POST", "/__control/check", raiseCheckVersion, {}, Body::control({"id", "slug", "version"})},
            {"POST", "/__control/raise", raiseSignalCall, {}, Body::control({"id", "severity", "kind", "target"})},
            {"POST", "/__control/storm", stormCall, {}, Body::control({"rate", "seconds", "signals", "severity"})},
            {"POST", "/__control/weather", weather, {}, Body::control()},
            {"POST",
             "/__control/learning",
             setLearning,
             {},
             Body::control({"trend", "timeline", "patterns", "skills"})},
            {"POST", "/__control/knowledge", addKnowledge, {}, Body::control({"items"})},
        },
    };
    return area;
}

}  // namespace sim
