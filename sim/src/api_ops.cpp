/*
 * Drives approvals and executions through their states and serves the routes around them: signals,
 * decisions, cancelling, activity and changes to checks. handleApi is the entry and tries
 * inventoryRoute, operationsRoute and the check patch in turn. An execution goes from
 * pending_approval to approved, running and completed, and can leave that path as denied, revoked
 * or cancelled. decide starts an approved one through runExecution, whose delayed steps look the
 * record up again and test its status. Changes are made under the fleet lock and then announced on
 * the bus; decide and expireApproval expect their caller to hold that lock.
 */
#include <algorithm>
#include <set>

#include "api_common.h"
#include "util.h"
#include "velis.h"

namespace sim {

namespace {

const std::set<std::string> openSignalStates{"raised", "acknowledged", "acting"};
// An execution in another state, such as completed or denied, is finished and answers a cancel
// with 409.
const std::set<std::string> cancellable{"pending_approval", "approved", "running"};

// Makes up console output from the verb alone; nothing is run. The verb is searched for parts of
// words and the first matching branch wins, so a name with both "restart" and "snapshot" reads as
// a restart.
std::string outputFor(const json& exec) {
    auto verb = text(exec, "verb"), target = text(exec, "target");
    // The name is what follows the last colon: "service:nginx" gives "nginx", and a target without
    // a colon is used whole.
    auto name = target.substr(target.rfind(':') == std::string::npos ? 0 : target.rfind(':') + 1);
    std::string command = text(exec, "command");
    // Without a stored command the prompt line is built from verb and target, such as "restart
    // service:nginx".
    if (command.empty()) command = verb + " " + target;
    std::string out = "$ " + command + "\n";
    if (verb.find("restart") != std::string::npos || verb.find("reload") != std::string::npos)
        out += "● " + name + ".service\n     Active: active (running) since " + isoNow() +
               "\n    Process: exited, status=0/SUCCESS\n";
    else if (verb.find("reboot") != std::string::npos)
        out +=
            "Broadcast message: the system is going down for reboot NOW!\n" + name + " is back up (uptime 0:00:41)\n";
    else if (verb.find("snapshot") != std::string::npos || verb.find("prune") != std::string::npos ||
             verb.find("delete") != std::string::npos)
        out += "removed 3 snapshots, freed 41.2 GiB\n";
    else
        out += "done: " + verb + " on " + target + "\n";
    return out;
}

}  // namespace

namespace {

// Events about an execution of a Velis task carry its session as correlation.
void publishFor(App& app, const json& exec, const std::string& type, json data) {
    app.bus.publish(type, std::move(data), text(exec, "session_id"));
}

}  // namespace

// Only schedules the work and returns. The callbacks keep the id rather than a pointer, because
// the lock is released between the steps and the record may have changed or gone by then.
void runExecution(App& app, const std::string& id) {
    // Remembered so that steps planned before a change of generation do nothing afterwards, even
    // if a record with the same id exists again.
    auto generation = app.fleet.generation();
    app.scheduler.after(std::chrono::milliseconds(app.paced(400)), [&app, id, generation] {
        auto lock = app.fleet.lock();
        auto* exec = findBy(app.fleet.state().executions, "id", id);
        // An execution cancelled during the first delay no longer has the status approved, so it
        // never starts.
        if (app.fleet.generation() != generation || !exec || text(*exec, "status") != "approved") return;
        (*exec)["status"] = "running";
        publishFor(
            app, *exec, "execution.started",
            {{"id", id}, {"status", "running"}, {"target", text(*exec, "target")}, {"verb", text(*exec, "verb")}});
        onExecutionChanged(app, *exec);
        // This value is also reported as duration_ms, while the real wait is the paced one, so the
        // two can differ.
        int runMs = 2200 + app.random(0, 1600);
        app.scheduler.after(std::chrono::milliseconds(app.paced(runMs)), [&app, id, generation, runMs] {
            auto lock = app.fleet.lock();
            auto* exec = findBy(app.fleet.state().executions, "id", id);
            // A cancel during the run has already set the final status; without this test the step
            // would overwrite it with completed.
            if (app.fleet.generation() != generation || !exec || text(*exec, "status") != "running") return;
            auto target = text(*exec, "target");
            (*exec)["status"] = "completed";
            (*exec)["duration_ms"] = runMs;
            (*exec)["result"] = {{"output", outputFor(*exec)}, {"error", ""}};
            (*exec)["summary"] = text(*exec, "verb") + " on " + target + " succeeded";
            publishFor(app, *exec, "execution.completed",
                       {{"id", id}, {"status", "completed"}, {"duration_ms", runMs}});
            // The target is looked up as a slug. When no entity has it, the execution still
            // completes and only the health step is left out.
            if (auto* e = app.fleet.entityBySlug(target)) {
                auto from = text(*e, "health");
                // Only these two states are repaired; with any other health value neither the
                // entity nor the bus sees a change.
                if (from == "degraded" || from == "down") {
                    (*e)["health"] = "healthy";
                    (*e)["last_check_at"] = isoNow();
                    app.bus.publish("health.changed", {{"slug", target}, {"from", from}, {"to", "healthy"}});
                }
            }
            // Comes last so that the result and the repaired health are already in the state when
            // it is called.
            onExecutionChanged(app, *exec);
        });
    });
}

// Changes the approval in place; the caller must hold the fleet lock and pass a record that is
// still pending, since the status is not tested here.
void expireApproval(App& app, json& approval) {
    auto execId = text(approval, "execution_id");
    approval["status"] = "expired";
    app.bus.publish("approval.expired", {{"id", text(approval, "id")}, {"execution_id", execId}});
    // An execution that has moved on, for instance to cancelled, keeps its status.
    if (auto* e = findBy(app.fleet.state().executions, "id", execId); e && text(*e, "status") == "pending_approval") {
        (*e)["status"] = "revoked";
        publishFor(app, *e, "execution.revoked", {{"id", execId}, {"status", "revoked"}});
        onExecutionChanged(app, *e);
    }
}

// The id may be that of an approval or of an execution. The caller must hold the fleet lock, as
// records are looked up and changed through pointers into the state.
std::variant<json, Reply> decide(App& app, const std::string& id, const std::string& decision) {
    auto& s = app.fleet.state();
    json* approval = findBy(s.approvals, "id", id);
    // Trying the execution id second means that deciding an execution also settles the approval
    // linked to it.
    if (!approval) approval = findBy(s.approvals, "execution_id", id);
    std::string execId = approval ? text(*approval, "execution_id") : id;
    // An approval may have no execution; it is then decided alone and the execution part of the
    // reply is missing.
    json* exec = execId.empty() ? nullptr : findBy(s.executions, "id", execId);
    if (!approval && !exec) return errorReply(404, "no approval or execution " + id);
    // When there is an approval its status governs; only without one does the execution's own
    // status decide whether a decision is possible.
    if (approval) {
        if (text(*approval, "status") != "pending")
            return errorReply(409, "already decided: " + text(*approval, "status"));
        // A decision that comes too late lapses the approval on the spot, whether or not anything
        // else has noticed the expiry. A time that cannot be parsed does not lapse it.
        if (auto t = parseIsoTime(text(*approval, "expires_at")); t && *t < Clock::now()) {
            expireApproval(app, *approval);
            return errorReply(409, "the approval has expired");
        }
    } else if (text(*exec, "status") != "pending_approval") {
        return errorReply(409, "the execution is not waiting for approval");
    }
    // Any word other than "approve" counts as a denial, so callers must check the word first, as
    // the decision route does.
    bool approve = decision == "approve";
    auto now = isoNow();
    json reply = json::object();
    if (approval) {
        (*approval)["status"] = approve ? "approved" : "denied";
        (*approval)["decided_at"] = now;
        // Copied after the status and time are set, so the caller sees the decided approval.
        reply["approval"] = *approval;
    }
    app.bus.publish("approval.decided",
                    json{{"id", approval ? text(*approval, "id") : id},
                         {"execution_id", execId},
                         {"decision", decision},
                         {"status", approve ? "approved" : "denied"}},
                    exec ? text(*exec, "session_id") : std::string{});
    // Skipped when the execution has left the waiting state, so an old approval cannot bring it
    // back.
    if (exec && text(*exec, "status") == "pending_approval") {
        (*exec)["status"] = approve ? "approved" : "denied";
        publishFor(app, *exec, approve ? "execution.approved" : "execution.denied",
                   {{"id", execId}, {"status", text(*exec, "status")}});
        onExecutionChanged(app, *exec);
        // The first step runs later and needs the fleet lock, so a reply built under the lock does
        // not show the execution as running yet.
        if (approve) runExecution(app, execId);
        reply["execution"] = *exec;
    }
    // An approval's own id is returned even if the caller gave the execution id.
    reply["id"] = approval ? text(*approval, "id") : id;
    reply["status"] = approve ? "approved" : "denied";
    return reply;
}

// Returns nullopt for paths it does not know. Input is checked before the fleet lock is taken, and
// the lock is held until the reply is built.
std::optional<Reply> operationsRoute(App& app, const Request& req) {
    const auto& seg = req.segments;
    auto n = seg.size();
    auto r = [&](std::string_view a) { return n >= 3 && seg[2] == a; };
    auto& fleet = app.fleet;

    if (n == 3 && (r("signals") || r("approvals") || r("executions"))) {
        if (!is(req, "GET")) return methodNotAllowed();
        bool signals = r("signals"), executions = r("executions");
        // Each list accepts its own filter; a filter meant for another list is refused rather than
        // ignored.
        auto bad = signals      ? onlyParams(req, {"entity_id", "limit"})
                   : executions ? onlyParams(req, {"target", "limit"})
                                : onlyParams(req, {"limit"});
        if (bad) return bad;
        // Executions default to 50 items, signals and approvals to 200.
        auto limit = limitOf(req, signals || !executions ? 200 : 50);
        if (auto* e = std::get_if<Reply>(&limit)) return *e;
        auto lock = fleet.lock();
        auto& s = fleet.state();
        if (signals) {
            auto entity = req.param("entity_id");
            // An unknown entity is an error, so an empty list means that the entity exists and has
            // no signals.
            if (entity && !fleet.entityById(*entity)) return errorReply(404, "no entity " + *entity);
            return jsonReply({{"items", itemsOf(s.signals, std::get<int>(limit), [&](const json& x) {
                                   return !entity || text(x, "entity_id") == *entity;
                               })}});
        }
        if (executions) {
            auto target = req.param("target");
            if (!target || target->empty()) return errorReply(400, "target is required");
            auto* e = fleet.entityById(*target);
            if (!e) return errorReply(404, "no entity " + *target);
            auto slug = text(*e, "slug");
            return jsonReply({{"items", itemsOf(s.executions, std::get<int>(limit), [&](const json& x) {
                                   // The parameter holds an entity id, but a record can name its
                                   // target by id or by slug, so both are compared.
                                   return text(x, "target_id") == *target || text(x, "target") == slug;
                               })}});
        }
        return jsonReply({{"items", itemsOf(s.approvals, std::get<int>(limit))}});
    }
    if (n == 5 && r("signals")) {
        if (!is(req, "POST")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        const auto& action = seg[4];
        // An unknown action is refused before its body is read.
        if (action != "ack" && action != "resolve" && action != "mute") return errorReply(404, "not found");
        json body = json::object();
        if (action == "ack") {
            if (auto bad = requireNoBody(req)) return bad;
        } else {
            auto parsed = jsonBody(req);
            if (auto* e = std::get_if<Reply>(&parsed)) return *e;
            body = std::get<json>(parsed);
            // Mute takes only mute_until and resolve only an optional note; a key of the other
            // action is refused.
            if (auto bad = action == "mute" ? onlyKeys(body, {"mute_until"}) : onlyKeys(body, {"note"})) return bad;
            if (body.contains("note") && !body["note"].is_string()) return errorReply(400, "note must be text");
        }
        // Filled only for mute, and every path that fails to fill it returns first, so it holds a
        // value where it is read below.
        std::optional<Clock::time_point> until;
        if (action == "mute") {
            if (!body.contains("mute_until") || !body["mute_until"].is_string())
                return errorReply(400, "mute_until (an ISO 8601 timestamp) is required");
            until = parseIsoTime(body["mute_until"].get<std::string>());
            if (!until) return errorReply(400, "mute_until is not an ISO 8601 timestamp");
            // A time equal to now is refused as well, as such a mute would be over at once.
            if (*until <= Clock::now()) return errorReply(400, "mute_until lies in the past");
        }
        auto lock = fleet.lock();
        auto* sig = findBy(fleet.state().signals, "id", seg[3]);
        if (!sig) return errorReply(404, "no signal " + seg[3]);
        auto state = text(*sig, "state");
        std::string next, event;
        // The state rules: only a raised signal can be acknowledged, any but a resolved one can be
        // resolved, and any but a resolved or failed one can be muted. A refused action returns
        // before the signal is touched.
        if (action == "ack") {
            if (state != "raised")
                return errorReply(409, "only a raised signal can be acknowledged (it is " + state + ")");
            next = "acknowledged", event = "signal.acknowledged";
        } else if (action == "resolve") {
            if (state == "resolved") return errorReply(409, "the signal is already resolved");
            next = "resolved", event = "signal.resolved";
        } else {
            if (state == "resolved" || state == "failed") return errorReply(409, "a closed signal cannot be muted");
            next = "muted", event = "signal.muted";
            (*sig)["mute_until"] = isoTime(*until, true);
        }
        (*sig)["state"] = next;
        json data{{"id", seg[3]}, {"state", next}, {"severity", text(*sig, "severity")}};
        // The key is left out of the event, not sent as null, when the signal has no target.
        if (sig->contains("target")) data["target"] = (*sig)["target"];
        app.bus.publish(event, data);
        return jsonReply(*sig);
    }
    if (n == 5 && r("approvals") && seg[4] == "decision") {
        if (!is(req, "POST")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        auto parsed = jsonBody(req);
        if (auto* e = std::get_if<Reply>(&parsed)) return *e;
        auto body = std::get<json>(parsed);
        if (auto bad = onlyKeys(body, {"decision", "note"})) return bad;
        // A missing or non-text decision becomes an empty string, which the next test turns into a
        // 400 instead of an exception.
        auto decision = body.value("decision", json()).is_string() ? body["decision"].get<std::string>() : "";
        if (decision != "approve" && decision != "deny") return errorReply(400, "decision must be approve or deny");
        if (body.contains("note") && !body["note"].is_string()) return errorReply(400, "note must be text");
        auto lock = fleet.lock();
        // The path segment is passed on as it is, so this route accepts an execution id as well as
        // an approval id.
        auto result = decide(app, seg[3], decision);
        if (auto* e = std::get_if<Reply>(&result)) return *e;
        return jsonReply(std::get<json>(result));
    }
    if (r("executions") && (n == 4 || (n == 5 && seg[4] == "cancel"))) {
        if (auto bad = onlyParams(req, {})) return bad;
        bool cancel = n == 5;
        // The same path shape check serves both routes: four segments read the execution, five
        // cancel it.
        if (!is(req, cancel ? "POST" : "GET")) return methodNotAllowed();
        if (cancel)
            if (auto bad = requireNoBody(req)) return bad;
        auto lock = fleet.lock();
        auto& s = fleet.state();
        auto* exec = findBy(s.executions, "id", seg[3]);
        if (!exec) return errorReply(404, "no execution " + seg[3]);
        if (!cancel) return jsonReply(*exec);
        if (!cancellable.count(text(*exec, "status")))
            return errorReply(409, "a " + text(*exec, "status") + " execution cannot be cancelled");
        (*exec)["status"] = "cancelled";
        // The linked approval is closed too; left pending, it would still be offered for a
        // decision on an execution that is over. One that is already decided keeps its status.
        if (auto* a = findBy(s.approvals, "execution_id", seg[3]); a && text(*a, "status") == "pending") {
            (*a)["status"] = "cancelled";
            (*a)["decided_at"] = isoNow();
            app.bus.publish("approval.cancelled", {{"id", text(*a, "id")}, {"execution_id", seg[3]}});
        }
        // Nothing has to be unscheduled: the waiting step of runExecution finds the new status and
        // returns.
        publishFor(app, *exec, "execution.cancelled", {{"id", seg[3]}, {"status", "cancelled"}});
        onExecutionChanged(app, *exec);
        return jsonReply(*exec);
    }
    if (r("activity") && n == 4 && seg[3] == "recent") {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {"limit"})) return bad;
        auto limit = limitOf(req, 50);
        if (auto* e = std::get_if<Reply>(&limit)) return *e;
        auto lock = fleet.lock();
        // Executions of the whole fleet in stored order, without the target that the executions
        // list requires.
        return jsonReply({{"items", itemsOf(fleet.state().executions, std::get<int>(limit))}});
    }
    if (r("activity") && n == 5 && seg[3] == "session") {
        if (!is(req, "GET")) return methodNotAllowed();
        if (auto bad = onlyParams(req, {})) return bad;
        auto lock = fleet.lock();
        auto& s = fleet.state();
        const auto& id = seg[4];
        // Tested here so that an unknown session gives 404 rather than an activity reply.
        if (!findBy(s.sessions, "id", id)) return errorReply(404, "no session " + id);
        return jsonReply(sessionActivity(app, id));
    }
    return std::nullopt;
}

// Changes a check only if the client has seen its current version, given in If-Match: 428 when the
// header is missing, 412 when the version is out of date. A successful change raises the version
// by one and returns it as the ETag for the next request.
Reply handleCheckPatch(App& app, const Request& req) {
    if (!is(req, "PATCH")) return methodNotAllowed();
    if (auto bad = onlyParams(req, {})) return *bad;
    auto ifMatch = req.header("if-match");
    if (ifMatch.empty()) return errorReply(428, "If-Match with the check's version is required");
    std::optional<long long> expected;
    // A star accepts whatever version is stored; expected then stays empty and the comparison is
    // skipped.
    if (ifMatch != "*") {
        // The shortest valid value has three characters, two quotes around one digit.
        if (ifMatch.size() < 3 || ifMatch.front() != '"' || ifMatch.back() != '"')
            return errorReply(400, "If-Match must be the version in double quotes");
        try {
            size_t used = 0;
            auto inner = ifMatch.substr(1, ifMatch.size() - 2);
            expected = std::stoll(inner, &used);
            // stoll stops at the first character that is not a digit: "12x" gives 12 with 2 of 3
            // characters used, and is refused here. Its own exceptions, for no digits or too large
            // a number, end in the same 400.
            if (used != inner.size()) throw std::invalid_argument("trailing");
        } catch (...) {
            return errorReply(400, "If-Match must be the version in double quotes");
        }
    }
    auto parsed = jsonBody(req);
    if (auto* e = std::get_if<Reply>(&parsed)) return *e;
    auto body = std::get<json>(parsed);
    // This list of keys protects the record: the body is later copied into the check key by key,
    // so an id or version let through here would overwrite the stored one.
    if (auto bad = onlyKeys(body, {"enabled", "interval_s"})) return *bad;
    // An empty change would otherwise raise the version and make other clients' versions out of
    // date for nothing.
    if (body.empty()) return errorReply(400, "nothing to change");
    if (body.contains("enabled") && !body["enabled"].is_boolean()) return errorReply(400, "enabled must be a boolean");
    // The type is tested before the value is read. A number written as 30.0 is not an integer to
    // the parser and is refused.
    if (body.contains("interval_s") &&
        (!body["interval_s"].is_number_integer() || body["interval_s"].get<long long>() < 5 ||
         body["interval_s"].get<long long>() > 86400))
        return errorReply(400, "interval_s must be a whole number of seconds from 5 to 86400");
    // Comparing and writing happen under one lock. If two clients both send version 4, the first
    // moves the check to 5 and the second gets 412.
    auto lock = app.fleet.lock();
    auto* check = findBy(app.fleet.state().checks, "id", req.segments[3]);
    if (!check) return errorReply(404, "no check " + req.segments[3]);
    // A check without a version counts as version 0, so its first change matches "0" and stores 1.
    long long version = check->value("version", 0LL);
    auto etag = [](long long v) { return "\"" + std::to_string(v) + "\""; };
    if (expected && *expected != version) {
        // Carries the current check and its ETag, so the client can apply its change again without
        // another read.
        auto r = jsonReply({{"error", "version mismatch"}, {"version", version}, {"check", *check}}, 412);
        r.headers.emplace_back("ETag", etag(version));
        return r;
    }
    for (const auto& [k, v] : body.items()) (*check)[k] = v;
    (*check)["version"] = version + 1;
    // Besides the identity and new version the event carries only the changed fields, not the
    // whole check.
    json data{{"id", text(*check, "id")}, {"slug", text(*check, "slug")}, {"type", "check"}, {"version", version + 1}};
    for (const auto& [k, v] : body.items()) data[k] = v;
    app.bus.publish("entity.updated", data);
    auto r = jsonReply(*check);
    r.headers.emplace_back("ETag", etag(version + 1));
    return r;
}

// The order matters little for valid paths, but a group that answers, even with an error, ends the
// search; only nullopt passes the request on.
Reply handleApi(App& app, const Request& req) {
    if (auto r = inventoryRoute(app, req)) return *r;
    if (auto r = operationsRoute(app, req)) return *r;
    // The exact length guarantees the id segment that handleCheckPatch reads. The list of checks
    // has three segments and was answered by inventoryRoute.
    if (req.segments.size() == 4 && req.segments[2] == "checks") return handleCheckPatch(app, req);
    return errorReply(404, "not found");
}

}  // namespace sim
