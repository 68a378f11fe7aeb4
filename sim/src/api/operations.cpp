// Operations: signals, approvals and executions, the activity ledger and the live event stream.
#include "api/operations.h"

#include <algorithm>
#include <set>

#include "api/areas.h"
#include "http/connection.h"
#include "util.h"
#include "velis/velis.h"

namespace sim {

namespace {

// The states that cancelExecution accepts. Finished ones such as completed, denied, revoked and
// cancelled are not here, so an outcome once reached is not overwritten by a cancel.
const std::set<std::string> cancellable{"pending_approval", "approved", "running"};

// Invents the console output of a finished execution from words in its verb. Nothing is run; the
// text only has to look plausible for the kind of action.
std::string outputFor(const json& exec) {
    auto verb = text(exec, "verb"), target = text(exec, "target");
    // The part after the last colon: service:nginx gives nginx, and a target without a colon is
    // used whole.
    auto name = target.substr(target.rfind(':') == std::string::npos ? 0 : target.rfind(':') + 1);
    std::string command = text(exec, "command");
    // Executions without a command of their own show verb and target as the command line.
    if (command.empty()) command = verb + " " + target;
    std::string out = "$ " + command + "\n";
    // Words are sought anywhere in the verb, so restart_service matches too. The first branch that
    // fits wins, and a verb that fits none gets the general line at the end.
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

// Events about an execution of a Velis task carry its session as correlation.
void publishFor(App& app, const json& exec, const std::string& type, json data) {
    app.bus().publish(type, std::move(data), text(exec, "session_id"));
}

}  // namespace

// Plays an approved execution through running to completed in two delayed steps, and returns at
// once with the status still approved. Each step looks the execution up again and checks its
// status, so a cancel in between simply makes the next step do nothing.
void runExecution(App& app, FleetState& fleet, const std::string& id) {
    // Remembered so that a step still waiting when the generation changes does not touch an
    // execution of the new fleet, even one with the same id.
    auto generation = fleet.generation;
    // Captures the id and not a pointer, because the list may change during the wait. The fleet
    // parameter is not captured either; the step enters the fleet anew through app.
    app.scheduler().after(std::chrono::milliseconds(app.paced(400)), [&app, id, generation] {
        bool started = app.fleet().with([&](FleetState& fleet) {
            auto* exec = findBy(fleet.executions, "id", id);
            // The status is read last, after the null test.
            if (fleet.generation != generation || !exec || text(*exec, "status") != "approved") return false;
            (*exec)["status"] = "running";
            publishFor(
                app, *exec, "execution.started",
                {{"id", id}, {"status", "running"}, {"target", text(*exec, "target")}, {"verb", text(*exec, "verb")}});
            onExecutionChanged(app, fleet, *exec);
            return true;
        });
        // A step that did not start the execution must not schedule its completion.
        if (!started) return;
        // Between 2.2 and about 3.8 seconds. The wait uses the paced value, while duration_ms
        // reports this unpaced one, so the recorded duration does not depend on the pace of the
        // simulation.
        int runMs = 2200 + app.random(0, 1600);
        app.scheduler().after(std::chrono::milliseconds(app.paced(runMs)), [&app, id, generation, runMs] {
            app.fleet().with([&](FleetState& fleet) {
                auto* exec = findBy(fleet.executions, "id", id);
                // An execution cancelled while running keeps that status and gets no result.
                if (fleet.generation != generation || !exec || text(*exec, "status") != "running") return;
                auto target = text(*exec, "target");
                (*exec)["status"] = "completed";
                (*exec)["duration_ms"] = runMs;
                (*exec)["result"] = {{"output", outputFor(*exec)}, {"error", ""}};
                (*exec)["summary"] = text(*exec, "verb") + " on " + target + " succeeded";
                publishFor(app, *exec, "execution.completed",
                           {{"id", id}, {"status", "completed"}, {"duration_ms", runMs}});
                // The target need not be a known entity; the execution completes either way.
                if (auto* entity = fleet.entityBySlug(target)) {
                    auto from = text(*entity, "health");
                    // Only degraded and down are healed. Any other health is left alone and no
                    // event is sent, so a restart of a healthy service causes no false change.
                    if (from == "degraded" || from == "down") {
                        (*entity)["health"] = "healthy";
                        (*entity)["last_check_at"] = isoNow();
                        app.bus().publish("health.changed", {{"slug", target}, {"from", from}, {"to", "healthy"}});
                    }
                }
                onExecutionChanged(app, fleet, *exec);
            });
        });
    });
}

// Marks an approval as expired and withdraws the execution waiting for it. The caller must have
// checked that it is pending and overdue; decide and housekeeping both do so, and nothing is
// checked again here.
void expireApproval(App& app, FleetState& fleet, json& approval) {
    auto execId = text(approval, "execution_id");
    approval["status"] = "expired";
    app.bus().publish("approval.expired", {{"id", text(approval, "id")}, {"execution_id", execId}});
    // An execution that has already left pending_approval keeps its status.
    if (auto* execution = findBy(fleet.executions, "id", execId);
        execution && text(*execution, "status") == "pending_approval") {
        (*execution)["status"] = "revoked";
        publishFor(app, *execution, "execution.revoked", {{"id", execId}, {"status", "revoked"}});
        onExecutionChanged(app, fleet, *execution);
    }
}

// Applies a decision to an approval, its execution, or both, and returns what changed. The
// refusals come before the decision is recorded, so a conflict leaves no half-made decision; the
// one change made on that path is marking an overdue approval as expired.
Result<json> decide(App& app, FleetState& fleet, const std::string& id, const std::string& decision) {
    json* approval = findBy(fleet.approvals, "id", id);
    // The id may also be that of an execution, so a client that knows only the execution can
    // decide.
    if (!approval) approval = findBy(fleet.approvals, "execution_id", id);
    // Without an approval, the id itself is tried as an execution id.
    std::string execId = approval ? text(*approval, "execution_id") : id;
    // An approval may name no execution. exec is then null and only the approval is decided.
    json* exec = execId.empty() ? nullptr : findBy(fleet.executions, "id", execId);
    if (!approval && !exec) return fail(ErrorCode::NotFound, "no approval or execution " + id);
    if (approval) {
        if (text(*approval, "status") != "pending")
            return fail(ErrorCode::Conflict, "already decided: " + text(*approval, "status"));
        // Housekeeping runs every 20 seconds, so an overdue approval can still be pending when the
        // decision arrives; it is expired here instead. One without a readable expires_at does not
        // expire.
        if (auto expires = parseIsoTime(text(*approval, "expires_at")); expires && *expires < Clock::now()) {
            expireApproval(app, fleet, *approval);
            return fail(ErrorCode::Conflict, "the approval has expired");
        }
    } else if (text(*exec, "status") != "pending_approval") {
        // exec is not null here, since the case of neither being found has returned above.
        return fail(ErrorCode::Conflict, "the execution is not waiting for approval");
    }
    // Anything other than approve counts as a denial, so callers have to check the word first, as
    // decideApproval does.
    bool approve = decision == "approve";
    auto now = isoNow();
    json reply = json::object();
    if (approval) {
        (*approval)["status"] = approve ? "approved" : "denied";
        (*approval)["decided_at"] = now;
        // Copied after the update, so the reply shows the new status and time.
        reply["approval"] = *approval;
    }
    // Published before the execution events, so a listener learns of the decision before its
    // effect. When there is no approval, the event carries the id the client gave.
    app.bus().publish("approval.decided",
                      json{{"id", approval ? text(*approval, "id") : id},
                           {"execution_id", execId},
                           {"decision", decision},
                           {"status", approve ? "approved" : "denied"}},
                      exec ? text(*exec, "session_id") : std::string{});
    // If the execution has moved on in the meantime, the decision on the approval stands but the
    // execution is neither changed nor started.
    if (exec && text(*exec, "status") == "pending_approval") {
        (*exec)["status"] = approve ? "approved" : "denied";
        publishFor(app, *exec, approve ? "execution.approved" : "execution.denied",
                   {{"id", execId}, {"status", text(*exec, "status")}});
        onExecutionChanged(app, fleet, *exec);
        // Only schedules the run, so the copy in the reply still says approved.
        if (approve) runExecution(app, fleet, execId);
        reply["execution"] = *exec;
    }
    // Set in every case, so a client can read id and status without knowing whether an approval,
    // an execution or both were found.
    reply["id"] = approval ? text(*approval, "id") : id;
    reply["status"] = approve ? "approved" : "denied";
    return reply;
}

namespace {

Result<Reply> listSignals(Call& call) {
    auto entity = call.query("entity_id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        // Tells an unknown entity from one without signals. Without the parameter, signals of
        // every entity are listed.
        if (entity && !fleet.entityById(*entity)) return fail(ErrorCode::NotFound, "no entity " + *entity);
        return jsonReply({{"items", itemsOf(fleet.signals, call.number("limit"), [&](const json& record) {
                               return !entity || text(record, "entity_id") == *entity;
                           })}});
    });
}

enum class SignalAction { Acknowledge, Resolve, Mute };

// The three signal routes share this function. Input is checked before the fleet is entered and
// the state inside it; the signal is written only after both have passed.
Result<Reply> changeSignal(Call& call, SignalAction action) {
    if (call.body.contains("note") && !call.body["note"].is_string())
        return fail(ErrorCode::BadRequest, "note must be text");
    // Filled only for Mute, and dereferenced only in that case below.
    std::optional<Clock::time_point> until;
    if (action == SignalAction::Mute) {
        if (!call.body.contains("mute_until") || !call.body["mute_until"].is_string())
            return fail(ErrorCode::BadRequest, "mute_until (an ISO 8601 timestamp) is required");
        until = parseIsoTime(call.body["mute_until"].get<std::string>());
        if (!until) return fail(ErrorCode::BadRequest, "mute_until is not an ISO 8601 timestamp");
        // A time equal to now is refused too, since such a mute would be over at once.
        if (*until <= Clock::now()) return fail(ErrorCode::BadRequest, "mute_until lies in the past");
    }
    const auto& id = call.param("id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* sig = findBy(fleet.signals, "id", id);
        if (!sig) return fail(ErrorCode::NotFound, "no signal " + id);
        auto state = text(*sig, "state");
        std::string next, event;
        // Acknowledge needs raised, Resolve takes anything but resolved, and Mute takes anything
        // but resolved and failed. A muted signal can therefore be resolved directly, but
        // acknowledging it gives a conflict.
        switch (action) {
            case SignalAction::Acknowledge:
                if (state != "raised")
                    return fail(ErrorCode::Conflict, "only a raised signal can be acknowledged (it is " + state + ")");
                next = "acknowledged", event = "signal.acknowledged";
                break;
            case SignalAction::Resolve:
                if (state == "resolved") return fail(ErrorCode::Conflict, "the signal is already resolved");
                next = "resolved", event = "signal.resolved";
                break;
            case SignalAction::Mute:
                if (state == "resolved" || state == "failed")
                    return fail(ErrorCode::Conflict, "a closed signal cannot be muted");
                // Reached only after the state was accepted, so a refused mute leaves an earlier
                // mute_until as it was. Housekeeping reads the time to end the mute.
                next = "muted", event = "signal.muted";
                (*sig)["mute_until"] = isoTime(*until, true);
                break;
        }
        (*sig)["state"] = next;
        json data{{"id", id}, {"state", next}, {"severity", text(*sig, "severity")}};
        // Left out when the signal has none, rather than sent as null.
        if (sig->contains("target")) data["target"] = (*sig)["target"];
        call.app.bus().publish(event, data);
        return jsonReply(*sig);
    });
}

Result<Reply> acknowledgeSignal(Call& call) { return changeSignal(call, SignalAction::Acknowledge); }
Result<Reply> resolveSignal(Call& call) { return changeSignal(call, SignalAction::Resolve); }
Result<Reply> muteSignal(Call& call) { return changeSignal(call, SignalAction::Mute); }

Result<Reply> listApprovals(Call& call) {
    return call.app.fleet().with([&](FleetState& fleet) {
        return jsonReply({{"items", itemsOf(fleet.approvals, call.number("limit"))}});
    });
}

Result<Reply> decideApproval(Call& call) {
    // A missing decision, one of another type and an unknown word all end in the same error: the
    // first two become an empty string, which fails the next test.
    auto decision = call.body.value("decision", json()).is_string() ? call.body["decision"].get<std::string>() : "";
    if (decision != "approve" && decision != "deny")
        return fail(ErrorCode::BadRequest, "decision must be approve or deny");
    if (call.body.contains("note") && !call.body["note"].is_string())
        return fail(ErrorCode::BadRequest, "note must be text");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        // The id in the path may be that of an approval or of an execution; decide tries both.
        auto result = decide(call.app, fleet, call.param("id"), decision);
        if (!result) return fail(std::move(result).error());
        return jsonReply(*result);
    });
}

Result<Reply> listExecutions(Call& call) {
    auto target = *call.query("target");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        // The parameter is an entity id, while an execution may name its target by id or by slug.
        // The slug is fetched so that either kind of record is found.
        auto* entity = fleet.entityById(target);
        if (!entity) return fail(ErrorCode::NotFound, "no entity " + target);
        auto slug = text(*entity, "slug");
        return jsonReply({{"items", itemsOf(fleet.executions, call.number("limit"), [&](const json& record) {
                               return text(record, "target_id") == target || text(record, "target") == slug;
                           })}});
    });
}

Result<Reply> getExecution(Call& call) {
    const auto& id = call.param("id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* exec = findBy(fleet.executions, "id", id);
        if (!exec) return fail(ErrorCode::NotFound, "no execution " + id);
        return jsonReply(*exec);
    });
}

// Needs no access to the scheduler: a step of runExecution that is still waiting finds the status
// changed and stops by itself.
Result<Reply> cancelExecution(Call& call) {
    const auto& id = call.param("id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* exec = findBy(fleet.executions, "id", id);
        if (!exec) return fail(ErrorCode::NotFound, "no execution " + id);
        if (!cancellable.count(text(*exec, "status")))
            return fail(ErrorCode::Conflict, "a " + text(*exec, "status") + " execution cannot be cancelled");
        (*exec)["status"] = "cancelled";
        // A pending approval goes with its execution; otherwise it would stay open for a decision
        // that no longer has an effect on the execution. An approval already decided keeps its
        // outcome.
        if (auto* approval = findBy(fleet.approvals, "execution_id", id);
            approval && text(*approval, "status") == "pending") {
            (*approval)["status"] = "cancelled";
            (*approval)["decided_at"] = isoNow();
            call.app.bus().publish("approval.cancelled", {{"id", text(*approval, "id")}, {"execution_id", id}});
        }
        publishFor(call.app, *exec, "execution.cancelled", {{"id", id}, {"status", "cancelled"}});
        onExecutionChanged(call.app, fleet, *exec);
        return jsonReply(*exec);
    });
}

Result<Reply> recentActivity(Call& call) {
    return call.app.fleet().with([&](FleetState& fleet) {
        // The ledger is the execution list itself, in stored order and unfiltered.
        return jsonReply({{"items", itemsOf(fleet.executions, call.number("limit"))}});
    });
}

Result<Reply> sessionActivityOf(Call& call) {
    const auto& id = call.param("id");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        // Without this test, a mistyped id could not be told from a session without activity.
        if (!findBy(fleet.sessions, "id", id)) return fail(ErrorCode::NotFound, "no session " + id);
        return jsonReply(sessionActivity(fleet, id));
    });
}

// Sends bus events to one client until the client, the bus or the server ends it. The handler only
// prepares the reply; the subscription is made and released inside the stream function.
Result<Reply> eventStream(Call& call) {
    auto& app = call.app;
    // Captured by the stream function, so the handle lives at least as long as that function.
    auto slot = app.longRequest(LongRequest::EventStream);
    if (!slot->ok()) return fail(ErrorCode::Unavailable, "too many event streams");
    uint64_t lastId = 0;
    try {
        // A reconnecting EventSource sends the last id it received, so the stream can resume
        // there. stoull throws on text without leading digits and on overflow; both fall back to
        // 0, like a missing header.
        if (auto header = call.req.header("last-event-id"); !header.empty()) lastId = std::stoull(header);
    } catch (...) {
        lastId = 0;
    }
    Reply reply;
    reply.contentType = "text/event-stream";
    reply.headers.emplace_back("Cache-Control", "no-cache");
    Request peer;  // only its address, to cut the connection in an outage
    peer.remoteAddress = call.req.remoteAddress;
    peer.remotePort = call.req.remotePort;
    reply.stream = [&app, lastId, slot, peer](StreamSink& sink) {
        // Subscribed before the first write, so events published during the greeting are not lost
        // to this client.
        auto sub = app.bus().subscribe(lastId);
        using namespace std::chrono;
        // A steady clock, so that setting the system time neither delays nor bunches the
        // keep-alives.
        auto nextKeepAlive = steady_clock::now() + seconds(Limits::keepAliveSeconds);
        // retry tells EventSource to wait 2000 ms before reconnecting. The line starting with a
        // colon is a comment that clients ignore.
        bool ok = sink.write("retry: 2000\n: connected\n\n");
        while (ok && !app.stopping() && !sub->dropped()) {
            // Waits a second at most, even when the next keep-alive is further off, so a stop or a
            // dropped subscription is noticed promptly on a quiet bus.
            auto frames = sub->wait(std::min(nextKeepAlive, steady_clock::now() + seconds(1)));
            // The assignment inside the test carries a failed write out to the outer loop, which
            // then ends as well.
            for (const auto& frame : frames)
                if (!(ok = sink.write(frame))) break;
            // Goes by time alone, so a keep-alive is also sent when events have just gone out. The
            // next one is counted from now, so a late one is not followed by a burst.
            if (ok && steady_clock::now() >= nextKeepAlive) {
                ok = sink.write(": keep-alive\n\n");
                nextKeepAlive = steady_clock::now() + seconds(Limits::keepAliveSeconds);
            }
        }
        // The loop has no return in it, so whichever condition ends it, control comes here and the
        // subscription is released.
        app.bus().unsubscribe(sub);
        // A server that goes away ends no stream cleanly.
        if (app.control().inOutage()) cutConnection(peer);
    };
    return reply;
}

}  // namespace

// One pass over what ends by time alone: overdue approvals expire and finished mutes are lifted.
// Both are changed in place and announced on the bus, so clients need not watch the clock.
void housekeeping(App& app) {
    app.fleet().with([&](FleetState& fleet) {
        auto now = Clock::now();
        for (auto& approval : fleet.approvals) {
            auto expires = parseIsoTime(text(approval, "expires_at"));
            // Skips approvals that are decided, have no readable expiry or are not due yet. The
            // status test is what keeps an approval from expiring twice.
            if (text(approval, "status") != "pending" || !expires || *expires > now) continue;
            expireApproval(app, fleet, approval);
        }
        for (auto& sig : fleet.signals) {
            auto until = parseIsoTime(text(sig, "mute_until"));
            // The state is checked as well as the time, because a signal resolved while muted
            // still has its mute_until and must stay resolved.
            if (text(sig, "state") != "muted" || !until || *until > now) continue;
            // Returns to raised whatever the state was before the mute, so a signal that had been
            // acknowledged needs acknowledging again.
            sig["state"] = "raised";
            sig.erase("mute_until");
            app.bus().publish("signal.unmuted", {{"id", text(sig, "id")}, {"state", "raised"}});
        }
    });
}

// Schedules a single pass that schedules the next one when it is done, so passes do not overlap
// and the gap is 20 seconds plus the time of a pass. Once the app is stopping, the chain ends.
// Call it once; a second call would start a second chain.
void startHousekeeping(App& app) {
    app.scheduler().after(std::chrono::seconds(20), [&app] {
        if (app.stopping()) return;
        housekeeping(app);
        startHousekeeping(app);
    });
}

// Handlers lean on these declarations: listExecutions dereferences target because it is required
// here. The event stream is the one route in this table that does not use the area's bearer
// authentication.
const Area& operationsArea() {
    static const Area area{
        "operations",
        Auth::Bearer,
        {
            {"GET", "/api/v1/signals", listSignals, {Param::text("entity_id"), Param::limit(200)}},
            {"POST", "/api/v1/signals/{id}/ack", acknowledgeSignal},
            {"POST", "/api/v1/signals/{id}/resolve", resolveSignal, {}, Body::object({"note"})},
            {"POST", "/api/v1/signals/{id}/mute", muteSignal, {}, Body::object({"mute_until"})},
            {"GET", "/api/v1/approvals", listApprovals, {Param::limit(200)}},
            {"POST", "/api/v1/approvals/{id}/decision", decideApproval, {}, Body::object({"decision", "note"})},
            {"GET", "/api/v1/executions", listExecutions, {Param::required("target"), Param::limit(50)}},
            {"GET", "/api/v1/executions/{id}", getExecution},
            {"POST", "/api/v1/executions/{id}/cancel", cancelExecution},
            {"GET", "/api/v1/activity/recent", recentActivity, {Param::limit(50)}},
            {"GET", "/api/v1/activity/session/{id}", sessionActivityOf},
            // EventSource cannot send headers, so the stream takes its token in the query.
            {.method = "GET",
             .pattern = "/api/v1/events/stream",
             .handler = eventStream,
             .query = {Param::text("token")},
             .auth = Auth::QueryToken},
        },
    };
    return area;
}

}  // namespace sim
