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

// The types are checked before anything is read, because value() throws when the stored type does
// not convert. The data and the correlation id are optional and default to an empty object and
// empty text.
Result<uint64_t> publishOne(App& app, const json& ev) {
    if (!ev.is_object() || !ev.contains("type") || !ev["type"].is_string() || ev["type"].get<std::string>().empty())
        return fail(ErrorCode::BadRequest, "every event needs a type");
    if (ev.contains("correlation_id") && !ev["correlation_id"].is_string())
        return fail(ErrorCode::BadRequest, "correlation_id must be text");
    if (ev.contains("data") && !ev["data"].is_object()) return fail(ErrorCode::BadRequest, "data must be an object");
    return app.bus().publish(ev["type"].get<std::string>(), ev.value("data", json::object()),
                             ev.value("correlation_id", std::string{}));
}

Result<Reply> reset(Call& call) {
    call.app.resetAll();
    // Read after resetAll(), so the caller gets the bus position as the reset left it.
    return jsonReply({{"ok", true}, {"last_event_id", call.app.bus().lastId()}});
}

Result<Reply> emit(Call& call) {
    const auto& body = call.body;
    json ids = json::array();
    // With "events" present, the single-event keys beside it are not read.
    if (body.contains("events")) {
        if (!body["events"].is_array() || body["events"].size() > 1000)
            return fail(ErrorCode::BadRequest, "events must be a list of at most 1000");
        // Each event is checked and published in turn, so the ids follow the order of the list.
        // The first bad event ends the loop, with the earlier ones already on the bus.
        for (const auto& ev : body["events"]) {
            auto id = publishOne(call.app, ev);
            if (!id) return fail(std::move(id).error());
            ids.push_back(*id);
        }
    } else {
        auto id = publishOne(call.app, body);
        if (!id) return fail(std::move(id).error());
        ids.push_back(*id);
    }
    return jsonReply({{"ids", ids}});
}

Result<Reply> queueChat(Call& call) {
    const auto& body = call.body;
    // Only the list and its length are checked here; an error from the control's queueChat is
    // passed on as the answer.
    if (!body.contains("events") || !body["events"].is_array() || body["events"].size() > 10000)
        return fail(ErrorCode::BadRequest, "events must be a list of steps");
    auto queued = call.app.control().queueChat(body["events"]);
    if (!queued) return fail(std::move(queued).error());
    return jsonReply({{"queued", *queued}});
}

// A long reply with every kind of block (headings, paragraphs, lists, code, a table, a quote) of
// exactly `bytes` characters, for benchmarks of the console's streamed Markdown.
std::string benchmarkMarkdown(size_t bytes) {
    std::string out;
    // Adds whole sections until the text is long enough; for 0 bytes the loop never runs.
    for (int section = 1; out.size() < bytes; ++section) {
        auto number = std::to_string(section);
        out += "## Section " + number + "\n\nVelis checked **host:web-" + number +
               "** and *service:nginx*; the `uptime` is fine and the [runbook](https://docs.example.lan/runbooks/" +
               number + ") still applies to this host.\n\n- load average 0." + number +
               "\n- memory at 42%\n  - swap unused\n- disk `/var` at 61%\n\n1. Inspect\n2. Restart\n3. Verify\n\n"
               "```sh\nsystemctl status nginx --no-pager\njournalctl -u nginx -n " +
               number + "\n```\n\n| Host | CPU | State |\n|:--|--:|:-:|\n| web-" + number + " | " +
               std::to_string(section % 90 + 5) + "% | healthy |\n| db-" + number +
               " | 71% | degraded |\n\n> Checked at 09:" + std::to_string(10 + section % 50) +
               "; nothing else changed.\n\n";
    }
    // Cuts the last section wherever the length falls, possibly inside a table or a code block.
    // The text is plain ASCII, so no character is split, here or in the pieces made from it.
    out.resize(bytes);
    return out;
}

// The benchmark reply cut into `deltas` pieces of nearly equal size, then the whole text once more, as
// Velis ends; queued like a scripted reply.
Result<Reply> queueBenchmarkReply(Call& call) {
    // The default json(0) is a signed number, so a missing key fails the unsigned test below just
    // as a negative number does.
    auto bytes = call.body.value("bytes", json(0)), deltas = call.body.value("deltas", json(0));
    // The type tests come first so that get() sees only numbers. With bytes 0 no value of deltas
    // passes, and since deltas may not exceed bytes, no piece is empty.
    if (!bytes.is_number_unsigned() || !deltas.is_number_unsigned() || bytes.get<size_t>() > 4'000'000 ||
        deltas.get<size_t>() == 0 || deltas.get<size_t>() > std::min<size_t>(bytes.get<size_t>(), 100'000))
        return fail(ErrorCode::BadRequest,
                    "bytes (at most 4000000) and deltas (1 to bytes, at most 100000) are required");
    auto text = benchmarkMarkdown(bytes.get<size_t>());
    size_t pieces = deltas.get<size_t>();
    json steps = json::array();
    for (size_t piece = 0; piece < pieces; ++piece) {
        // Each piece starts where the one before ended, so nothing is lost or doubled: 10 bytes in
        // 3 pieces are cut as 0-3, 3-6 and 6-10.
        size_t from = text.size() * piece / pieces, to = text.size() * (piece + 1) / pieces;
        steps.push_back({{"type", "text_delta"}, {"data", text.substr(from, to - from)}});
    }
    steps.push_back({{"type", "text"}, {"data", text}});
    auto queued = call.app.control().queueChat(std::move(steps));
    if (!queued) return fail(std::move(queued).error());
    return jsonReply({{"queued", *queued}});
}

// Checks and fills in a whole Fault before handing it over, so a refused request adds nothing.
// Values out of range are refused for some keys and quietly clamped for others.
Result<Reply> addFault(Call& call) {
    const auto& body = call.body;
    if (!body.contains("path") || !body["path"].is_string() || body["path"].get<std::string>().empty())
        return fail(ErrorCode::BadRequest, "path is required");
    // These type checks must precede the value() calls below, which throw on text where a number
    // is expected and the reverse.
    for (auto key : {"method", "mode", "location", "body_base64"})
        if (body.contains(key) && !body[key].is_string())
            return fail(ErrorCode::BadRequest, std::string(key) + " must be text");
    for (auto key : {"status", "times", "delay_ms", "interval_ms", "inflated_mib"})
        if (body.contains(key) && !body[key].is_number_integer())
            return fail(ErrorCode::BadRequest, std::string(key) + " must be a whole number");
    Fault fault;
    fault.path = body["path"].get<std::string>();
    fault.method = body.value("method", std::string{});
    fault.mode = body.value("mode", std::string("status"));
    static const std::set<std::string> modes = {"status", "hang",    "non_json", "delay",
                                                "drip",   "endless", "gzip",     "redirect"};
    if (!modes.contains(fault.mode))
        return fail(ErrorCode::BadRequest,
                    "mode must be status, hang, non_json, delay, drip, endless, gzip or redirect");
    auto delay = body.value("delay_ms", 0LL);
    // The first comparison refuses both a delay mode without delay_ms and a delay_ms given with
    // another mode.
    if ((fault.mode == "delay") != body.contains("delay_ms") || (fault.mode == "delay" && (delay < 1 || delay > 60000)))
        return fail(ErrorCode::BadRequest, "delay_ms (1 to 60000) goes with the delay mode, and only with it");
    fault.delayMs = static_cast<int>(delay);
    auto status = body.value("status", 0LL);
    // Used when no status is given: 500 for a plain status fault, 302 for a redirect, 200 for the
    // rest.
    long long fallback = fault.mode == "status" ? 500 : fault.mode == "redirect" ? 302 : 200;
    // An explicit 0 counts as not given. Clamping comes before the cast so that a huge number
    // cannot wrap into the valid range: 4294967496 would become 200 as a 32-bit int, but is
    // clamped to 1000 and refused below.
    fault.status = status == 0 ? static_cast<int>(fallback) : static_cast<int>(std::clamp(status, 0LL, 1000LL));
    if (fault.status < 200 || fault.status > 599) return fail(ErrorCode::BadRequest, "status must be from 200 to 599");
    fault.location = body.value("location", std::string{});
    // Integer division keeps the hundreds, so 300 to 399 pass. In other modes a location is stored
    // but faultReply does not use it.
    if (fault.mode == "redirect" && (fault.location.empty() || fault.status / 100 != 3))
        return fail(ErrorCode::BadRequest, "a redirect needs a location and a 3xx status");
    // Clamped, not refused: 700000 becomes 600000, and a negative interval becomes 0.
    fault.intervalMs = static_cast<int>(std::clamp(body.value("interval_ms", 1000LL), 0LL, 600000LL));
    // The default is 2 GiB of zeros, the upper limit 1 TiB; 0 or less becomes 1 MiB.
    fault.inflatedMib = std::clamp(body.value("inflated_mib", 2048LL), 1LL, 1LL << 20);
    // A missing body stays null, and faultReply then picks a default to suit the mode.
    fault.body = body.value("body", json());
    // Bytes that JSON text cannot carry (invalid UTF-8), answered as plain text.
    if (body.contains("body_base64")) {
        // Decoded after "body" is stored, so when both are given these bytes win.
        auto bytes = halvo::base64Decode(body["body_base64"].get<std::string>());
        if (!bytes) return fail(ErrorCode::BadRequest, "body_base64 is not base64");
        // The binary type is what faultReply tests for to send the bytes unchanged as plain text.
        fault.body = json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    // -1 stands for a count that was not given, and is also accepted when sent; 0 and anything
    // lower than -1 are refused.
    auto times = body.value("times", -1LL);
    if (times == 0 || times < -1) return fail(ErrorCode::BadRequest, "times must be positive");
    // Capped at a million before the cast, so a larger count cannot overflow the int.
    fault.times = static_cast<int>(std::min(times, 1000000LL));
    auto id = call.app.control().addFault(std::move(fault));
    if (!id) return fail(std::move(id).error());
    return jsonReply({{"id", *id}});
}

Result<Reply> clearFaults(Call& call) {
    call.app.control().clearFaults();
    return jsonReply({{"ok", true}});
}

Result<Reply> setRelease(Call& call) {
    const auto& body = call.body;
    // The key must be present even to clear the tag, because null is a value with a meaning of its
    // own here.
    if (!body.contains("tag") || !(body["tag"].is_string() || body["tag"].is_null()))
        return fail(ErrorCode::BadRequest, "tag must be text or null");
    // Null becomes an empty optional, which differs from a tag of empty text.
    call.app.control().setReleaseTag(body["tag"].is_null() ? std::nullopt
                                                           : std::optional(body["tag"].get<std::string>()));
    return jsonReply({{"ok", true}});
}

Result<Reply> overrideSummary(Call& call) {
    return call.app.fleet().with([&](FleetState& fleet) {
        // The body replaces an earlier override whole and is not merged with it. The summary is
        // computed afterwards, in the same with() call, so the answer is taken with the new
        // override in place.
        fleet.summaryOverride = call.body;
        return jsonReply(fleet.summary());
    });
}

// Answers GET /graph with a generated graph instead of the fleet's, and adds edges to every graph answer.
Result<Reply> setGraph(Call& call) {
    const auto& body = call.body;
    // Stays null when "generate" is missing, and is stored all the same, so such a call removes an
    // earlier generated graph.
    json generated = nullptr;
    if (body.contains("generate")) {
        const auto& request = body["generate"];
        if (!request.is_object()) return fail(ErrorCode::BadRequest, "generate must be an object");
        // The route table names top-level keys only, so the keys inside "generate" are checked
        // here.
        for (const auto& [key, value] : request.items())
            if (key != "nodes" && key != "edges" && key != "seed")
                return fail(ErrorCode::BadRequest, "unknown body key: generate." + key);
        // A missing key and a value that is not a whole number both take the fallback.
        auto count = [&](const char* key, long long fallback) {
            return request.contains(key) && request[key].is_number_integer() ? request[key].get<long long>() : fallback;
        };
        // The default for edges follows from nodes: 300 nodes get 600 edges.
        auto nodes = count("nodes", 1000), edges = count("edges", 2 * nodes), seed = count("seed", 1);
        if (nodes < 1 || nodes > 20000 || edges < 0 || edges > 100000)
            return fail(ErrorCode::BadRequest, "nodes must be 1 to 20000 and edges 0 to 100000");
        // Runs only after the limits are checked, so the casts of nodes and edges to int lose
        // nothing.
        generated = generatedGraph(static_cast<int>(nodes), static_cast<int>(edges), static_cast<unsigned>(seed));
    }
    json extra = body.value("extra_edges", json::array());
    if (!extra.is_array() || extra.size() > 1000) return fail(ErrorCode::BadRequest, "extra_edges must be a list");
    // All edges are checked before the fleet is touched, so one bad edge leaves the earlier graph
    // and extras in place.
    for (const auto& edge : extra)
        if (!edge.is_object() || !edge.contains("source") || !edge["source"].is_string() || !edge.contains("target") ||
            !edge["target"].is_string() || !edge.contains("type") || !edge["type"].is_string())
            return fail(ErrorCode::BadRequest, "every extra edge needs source, target and type as text");
    return call.app.fleet().with([&](FleetState& fleet) {
        fleet.graphOverride = std::move(generated);
        // Replaces the earlier extra edges; a call without "extra_edges" therefore empties them.
        fleet.extraEdges = std::move(extra);
        return jsonReply({{"ok", true}});
    });
}

Result<Reply> setHealth(Call& call) {
    const auto& body = call.body;
    if (!body.contains("slug") || !body["slug"].is_string()) return fail(ErrorCode::BadRequest, "slug is required");
    static const std::set<std::string> values{"healthy", "degraded", "down", "stale", "unknown"};
    if (!body.contains("health") || !body["health"].is_string() || !values.count(body["health"].get<std::string>()))
        return fail(ErrorCode::BadRequest, "health must be healthy, degraded, down, stale or unknown");
    auto slug = body["slug"].get<std::string>(), to = body["health"].get<std::string>();
    // The return type is spelled out because the branches return different types, an error and a
    // Reply.
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* entity = fleet.entityBySlug(slug);
        if (!entity) return fail(ErrorCode::NotFound, "no entity " + slug);
        // Must be read before the new health is written, or the event would report the same value
        // as both from and to.
        auto from = text(*entity, "health");
        (*entity)["health"] = to;
        (*entity)["last_check_at"] = isoNow();
        // Published even when the health did not change, so setting "down" twice gives a second
        // event with from and to equal.
        call.app.bus().publish("health.changed", {{"slug", text(*entity, "slug")}, {"from", from}, {"to", to}});
        return jsonReply(*entity);
    });
}

Result<Reply> requests(Call& call) { return jsonReply(call.app.control().requests()); }

Result<Reply> clearRequests(Call& call) {
    call.app.control().clearRequests();
    return jsonReply({{"ok", true}});
}

// As if another client had changed the check: a console holding the old version meets a 412.
Result<Reply> raiseCheckVersion(Call& call) {
    const auto& body = call.body;
    std::string by = body.contains("id") ? "id" : "slug";
    // Refuses both keys together and neither. The comparison must come first: with neither present
    // `by` is "slug", and indexing a const json with a missing key is undefined.
    if (body.contains("id") == body.contains("slug") || !body[by].is_string())
        return fail(ErrorCode::BadRequest, "name the check by id or by slug");
    if (body.contains("version") && !body["version"].is_number_integer())
        return fail(ErrorCode::BadRequest, "version must be a whole number");
    // The same name serves as the key in the body and as the field searched in the checks.
    auto key = body[by].get<std::string>();
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* check = findBy(fleet.checks, by, key);
        if (!check) return fail(ErrorCode::NotFound, "no check " + key);
        long long current = check->value("version", 0LL);
        // Without a version the check moves up by one, from 4 to 5; a check that has none counts
        // as 0 and gets 1.
        long long next = body.value("version", current + 1);
        // An equal version is refused too, so a successful call leaves the check at a version
        // higher than before.
        if (next <= current) return fail(ErrorCode::BadRequest, "version must be above the current one");
        (*check)["version"] = next;
        return jsonReply(*check);
    });
}

// Lists of up to 1000 records, each a JSON object.
bool recordList(const json& value) {
    // The array test comes first, as the rest relies on it. A null taken from a missing key fails
    // it, while an empty list passes.
    return value.is_array() && value.size() <= 1000 &&
           std::all_of(value.begin(), value.end(), [](const json& record) { return record.is_object(); });
}

// Replaces what Velis has learned (the outcome trend, the capability timeline, patterns, skills) until a reset.
Result<Reply> setLearning(Call& call) {
    // Pairs each body key with the FleetState member it replaces, so the check and the assignment
    // below run over the same rows. A new list needs a row here and its key in the route table.
    static const std::pair<const char*, json FleetState::*> lists[] = {{"trend", &FleetState::trend},
                                                                       {"timeline", &FleetState::timeline},
                                                                       {"patterns", &FleetState::patterns},
                                                                       {"skills", &FleetState::skills}};
    // A loop of its own, ahead of any write: with a good "trend" and a bad "skills", neither is
    // changed.
    for (const auto& [key, member] : lists)
        if (call.body.contains(key) && !recordList(call.body[key]))
            return fail(ErrorCode::BadRequest, std::string(key) + " must be a list of at most 1000 objects");
    return call.app.fleet().with([&](FleetState& fleet) {
        for (const auto& [key, member] : lists)
            if (call.body.contains(key)) fleet.*member = call.body[key];
        return jsonReply({{"ok", true}});
    });
}

// Adds knowledge records ahead of the seed's, newest first. A record's `snippet`, when it has one, is its search
// snippet exactly as given, markup and all, as a server with its own highlighter might send it.
Result<Reply> addKnowledge(Call& call) {
    // value() returns a temporary, which this const reference keeps alive to the end of the
    // function. A missing key gives null, which recordList refuses.
    const auto& items = call.body.value("items", json());
    if (!recordList(items)) return fail(ErrorCode::BadRequest, "items must be a list of at most 1000 objects");
    for (const auto& item : items)
        if (!item.contains("slug") || !item["slug"].is_string() || !item.contains("title") ||
            !item["title"].is_string() || (item.contains("snippet") && !item["snippet"].is_string()))
            return fail(ErrorCode::BadRequest, "every item needs slug and title as text; a snippet is text");
    return call.app.fleet().with([&](FleetState& fleet) {
        // Inserting the range in one go keeps its order: a, b put before x, y gives a, b, x, y.
        // The caller must therefore send the newest first. Slugs are not compared with those
        // already there, so a repeated slug gives a second record.
        fleet.knowledge.insert(fleet.knowledge.begin(), items.begin(), items.end());
        return jsonReply({{"ok", true}, {"total", fleet.knowledge.size()}});
    });
}

// Revokes every token (and refuses every exchange) until undone, or makes the access tokens issued so far expire.
Result<Reply> setAuth(Call& call) {
    const auto& body = call.body;
    // Equal means both keys or neither, so exactly one has to be given.
    if (body.contains("revoked") == body.contains("expire"))
        return fail(ErrorCode::BadRequest, "give either revoked (true or false) or expire (\"access\")");
    auto& signOn = call.app.signOn();
    if (body.contains("expire")) {
        // A value that is not text simply compares unequal and is refused, with no type check
        // needed.
        if (body["expire"] != "access") return fail(ErrorCode::BadRequest, "expire must be \"access\"");
        signOn.expireAccessTokens();
    } else {
        if (!body["revoked"].is_boolean()) return fail(ErrorCode::BadRequest, "revoked must be true or false");
        // Comes before the drop below, so that a stream reconnecting at once already meets the
        // revocation. False lifts the revocation and cuts no streams.
        signOn.setRevoked(body["revoked"].get<bool>());
        // The stream checked its token when it opened; a revocation ends it, and its reconnection is refused.
        if (signOn.revoked()) call.app.bus().dropSubscribers();
    }
    // Reports the state in force, so after "expire" it still tells whether tokens are revoked.
    return jsonReply({{"ok", true}, {"revoked", signOn.revoked()}});
}

// Cuts the open streams and changes nothing else, unlike a revocation or an outage; the answer
// carries what dropSubscribers() returned.
Result<Reply> dropStreams(Call& call) { return jsonReply({{"dropped", call.app.bus().dropSubscribers()}}); }

// Nothing outside the control interface is answered for that long: streams are cut, requests held and then closed.
Result<Reply> startOutage(Call& call) {
    const auto& seconds = call.body.value("seconds", json());
    // A missing key gives null and is refused here, so ending an outage takes an explicit 0.
    if (!seconds.is_number_integer() || seconds.get<long long>() < 0 || seconds.get<long long>() > 120)
        return fail(ErrorCode::BadRequest, "seconds must be a whole number from 1 to 120, or 0 to end the outage");
    call.app.control().startOutage(std::chrono::seconds(seconds.get<long long>()));
    // The outage is already running at this point, so a stream that reconnects at once falls into
    // it. With 0 seconds the streams are left open.
    if (seconds.get<long long>() > 0) call.app.bus().dropSubscribers();
    return jsonReply({{"ok", true}, {"seconds", seconds}});
}

// Replaces an entity's attributes with any object, however deep, as the console's tests need.
Result<Reply> setAttributes(Call& call) {
    const auto& body = call.body;
    if (!body.contains("slug") || !body["slug"].is_string()) return fail(ErrorCode::BadRequest, "slug is required");
    if (!body.contains("attributes") || !body["attributes"].is_object())
        return fail(ErrorCode::BadRequest, "attributes must be an object");
    auto slug = body["slug"].get<std::string>();
    // The attributes are swapped whole, so keys left out of the request disappear. The version
    // goes up by one, counting a missing one as 0.
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* entity = fleet.entityBySlug(slug);
        if (!entity) return fail(ErrorCode::NotFound, "no entity " + slug);
        (*entity)["attributes"] = body["attributes"];
        (*entity)["version"] = entity->value("version", 0) + 1;
        (*entity)["updated_at"] = isoNow();
        // Carries the version just raised but not the attributes, so a subscriber has to fetch the
        // entity to see them.
        call.app.bus().publish("entity.updated",
                               {{"slug", slug}, {"type", text(*entity, "type")}, {"version", (*entity)["version"]}});
        return jsonReply(*entity);
    });
}

Result<Reply> weather(Call& call) {
    // Runs one step at once, within the call, and answers when it has returned.
    weatherStep(call.app);
    return jsonReply({{"ok", true}});
}

}  // namespace

// Lists the control routes, each with its handler and the top-level body keys that go with it; a
// key added to a handler belongs in its row as well. overrideSummary stores its body unexamined,
// so here its keys are named in the table alone.
const Area& controlArea() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Auth::None lets these calls go without a token, which is what allows a
    // revocation made by setAuth to be undone.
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
            {"POST", "/__control/auth", setAuth, {}, Body::control({"revoked", "expire"})},
            {"POST", "/__control/streams/drop", dropStreams, {}, Body::control()},
            {"POST", "/__control/outage", startOutage, {}, Body::control({"seconds"})},
            {"POST", "/__control/entity", setAttributes, {}, Body::control({"slug", "attributes"})},
        },
    };
    return area;
}

}  // namespace sim
