// Session bookkeeping of Velis's tasks: status, stored messages, plans, gated executions and their follow-up.
#include <cctype>

#include "api/operations.h"
#include "util.h"
#include "velis/chat_run.h"
#include "velis/velis.h"

namespace sim {

namespace {

// Keeps a task's records in step as its session moves on: status, stored messages, plan steps,
// executions with their approvals, and questions. The functions work on state whose lock the
// caller holds and publish a change on the bus after making it. Work stops where the operator has
// to act; answerQuestion resumes it after a reply, and onExecutionChanged after an execution's
// status has changed. Both hand delayed work to later, which takes the lock itself and passes the
// state in afresh. Plan steps and executions are tied by execution_id, and finishTask ends a task
// with an outcome and a stored message.
json* taskEntity(FleetState& fleet, const std::string& sessionId) {
    for (auto& entity : fleet.entities)
        if (text(entity, "type") == "task" &&
            entity.value("attributes", json::object()).value("session_id", "") == sessionId)
            return &entity;
    return nullptr;
}

// Ends a task where no ChatRun is at hand, so the closing message goes into the stored history and
// is not streamed. The outcome must not be empty, or setTaskStatus leaves the task entity as it
// was.
void finishTask(App& app, FleetState& fleet, const std::string& sid, const std::string& outcome,
                const std::string& summary, const std::string& message) {
    setTaskStatus(app, fleet, sid, "done", outcome, summary);
    storeAssistant(fleet, sid, message);
}

// After a task that changed something, Velis writes down what it did: a note linked to the target.
void writeNote(App& app, FleetState& fleet, const std::string& sid, const std::string& target, const std::string& verb,
               const std::string& summary) {
    // One id serves both the entity and the knowledge entry, and the slug made from its first
    // eight characters names the note in the relationship.
    auto id = newUuid(), now = isoNow();
    auto slug = "note:velis-" + id.substr(0, 8);
    auto title = verb + " of " + target;
    // "restart of service:web" becomes "Restart of service:web". Index 0 exists even for an empty
    // verb, because " of " is part of the title.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    fleet.entities.push_back({{"id", id},
                              {"slug", slug},
                              {"type", "note"},
                              {"name", title},
                              {"state", "active"},
                              {"version", 1},
                              {"created_at", now},
                              {"updated_at", now}});
    fleet.relationships.push_back({{"source", slug}, {"target", target}, {"type", "documents"}});
    json note{{"id", id},
              {"slug", slug},
              {"title", title},
              {"kind", "note"},
              {"agent_authored", true},
              {"source", "velis-agent"},
              {"tags", {verb}},
              {"updated_at", now},
              {"linked_entities", {target}},
              {"content", "# " + title + "\n\n" + summary + "\n\nRun by Velis after the operator approved it."},
              {"session_id", sid}};
    // New notes go to the front, before older ones. The session_id on the note is what lets
    // sessionActivity list it under knowledge_created.
    fleet.knowledge.insert(fleet.knowledge.begin(), note);
    app.bus().publish("entity.created", {{"slug", slug}, {"type", "note"}});
}

// Runs fn with the state after ms (scaled by --pace), unless a reset came in between.
void later(App& app, FleetState& fleet, int ms, std::function<void(FleetState&)> fn) {
    // The generation is read now and compared when the time comes, so a reset that changes it
    // drops fn. The fleet reference is not captured; the callback gets the state again under the
    // lock. fn should likewise hold copies of ids and texts, not references to rows, which may be
    // gone by then.
    auto generation = fleet.generation;
    app.scheduler().after(std::chrono::milliseconds(app.paced(ms)), [&app, generation, fn = std::move(fn)] {
        app.fleet().with([&](FleetState& fleet) {
            if (fleet.generation == generation) fn(fleet);
        });
    });
}

}  // namespace

// Also replaces an entry that isn't an array, so callers can loop over the result and append to it
// without a check. Even a plain read therefore leaves an empty plan behind for the session.
json& planOf(FleetState& fleet, const std::string& sessionId) {
    auto& plans = fleet.plans;
    if (!plans.contains(sessionId) || !plans[sessionId].is_array()) plans[sessionId] = json::array();
    return plans[sessionId];
}

// An empty outcome or summary means no change: the earlier value stays on the session and the key
// is left out of the event.
void setTaskStatus(App& app, FleetState& fleet, const std::string& sid, const std::string& status,
                   const std::string& outcome, const std::string& summary) {
    auto* session = findBy(fleet.sessions, "id", sid);
    // The session may have been deleted while a delayed step was waiting; then nothing is changed
    // or published.
    if (!session) return;
    (*session)["status"] = status;
    (*session)["last_active_at"] = isoNow();
    json data{{"session_id", sid}, {"status", status}};
    // The chained assignment writes the same value to the session and to the event.
    if (!outcome.empty()) (*session)["outcome"] = data["outcome"] = outcome;
    if (!summary.empty()) (*session)["summary"] = data["summary"] = summary;
    // The task entity only takes up how the task ended, so plain status changes such as executing
    // leave it alone.
    if (auto* task = taskEntity(fleet, sid); task && !outcome.empty()) {
        (*task)["attributes"]["outcome"] = outcome;
        (*task)["updated_at"] = isoNow();
    }
    app.bus().publish("task.status", data, sid);
}

void storeAssistant(FleetState& fleet, const std::string& sid, const std::string& textBody, json toolCalls) {
    if (!findBy(fleet.sessions, "id", sid)) return;  // deleted while Velis was still talking
    auto& messages = fleet.messages;
    if (!messages.contains(sid) || !messages[sid].is_array()) messages[sid] = json::array();
    // Content has two shapes: a plain string without tool calls, and otherwise an object with text
    // and tool_calls. Readers of the history have to accept both.
    json content = toolCalls.empty() ? json(textBody) : json{{"text", textBody}, {"tool_calls", std::move(toolCalls)}};
    messages[sid].push_back(
        {{"id", "msg_" + randomToken(9)}, {"role", "assistant"}, {"content", content}, {"created_at", isoNow()}});
    if (auto* session = findBy(fleet.sessions, "id", sid)) (*session)["last_active_at"] = isoNow();
}

// With appended false the old plan is dropped, along with the links from its steps to executions;
// with true the new steps go behind it. Only the new steps are published, and the flag in the
// event tells listeners whether to replace or extend.
void proposeSteps(App& app, FleetState& fleet, const std::string& sid,
                  const std::vector<std::pair<std::string, std::string>>& steps, const std::string& targetSlug,
                  bool appended) {
    auto& plan = planOf(fleet, sid);
    if (!appended) plan = json::array();
    // Numbering goes on from the plan's length: velisAsk's two steps are 1 and 2, so the prune
    // step added after the answer becomes 3.
    int seq = static_cast<int>(plan.size());
    json added = json::array();
    for (const auto& [title, detail] : steps) {
        json step{{"id", "step_" + randomToken(6)},
                  {"seq", ++seq},
                  {"title", title},
                  {"detail", detail},
                  {"status", "pending"}};
        if (!targetSlug.empty()) step["target_slug"] = targetSlug;
        plan.push_back(step);
        added.push_back(step);
    }
    app.bus().publish("plan.proposed", {{"steps", added}, {"appended", appended}}, sid);
}

// step must be the element inside the plan and not a copy, or the change is published but not
// kept. An empty execId keeps a link stored earlier.
void setStep(App& app, const std::string& sid, json& step, const std::string& status, const std::string& execId) {
    step["status"] = status;
    if (!execId.empty()) step["execution_id"] = execId;
    // Whatever isn't an end state goes out as plan.step.started, blocked included, so listeners
    // have to read the status field.
    bool finished = status == "done" || status == "failed" || status == "skipped";
    json data{{"step_id", text(step, "id")}, {"seq", step["seq"]}, {"status", status}};
    // Taken from the step and not from the argument, so later events of a linked step carry the id
    // as well.
    if (step.contains("execution_id")) data["execution_id"] = step["execution_id"];
    app.bus().publish(finished ? "plan.step.finished" : "plan.step.started", data, sid);
}

// Records an action that waits for approval: an execution row, a matching entity, relationships
// and an approval, all tied by one id. It runs nothing itself and returns the id, which callers
// store on a plan step.
std::string createGatedExecution(App& app, FleetState& fleet, const std::string& sid, const json& target,
                                 const std::string& verb, const std::string& command, bool destructive) {
    auto id = newUuid(), now = isoNow(), slug = text(target, "slug");
    // Both risk classes are held in the same way here; the flag only sets the label on the
    // execution, the approval and their events.
    std::string risk = destructive ? "destructive" : "config_mutation";
    json exec{{"id", id},          {"target", slug},     {"target_id", text(target, "id")},
              {"verb", verb},      {"risk_class", risk}, {"status", "pending_approval"},
              {"created_at", now}, {"session_id", sid},  {"command", command}};
    // velisConfirm takes the first pending execution it finds, so inserting at the front makes
    // that the newest.
    fleet.executions.insert(fleet.executions.begin(), exec);
    fleet.entities.push_back({{"id", id},
                              {"slug", "execution:" + id},
                              {"type", "execution"},
                              {"name", verb + " " + slug},
                              {"state", "active"},
                              {"version", 1},
                              {"created_at", now},
                              {"updated_at", now},
                              {"attributes", {{"verb", verb}, {"target", slug}}}});
    fleet.relationships.push_back({{"source", "execution:" + id}, {"target", slug}, {"type", "acts_on"}});
    // A session need not have a task entity; without one the execution is linked to its target
    // alone.
    if (auto* task = taskEntity(fleet, sid)) {
        auto taskSlug = text(*task, "slug");
        fleet.relationships.push_back({{"source", taskSlug}, {"target", "execution:" + id}, {"type", "involves"}});
        fleet.relationships.push_back({{"source", taskSlug}, {"target", slug}, {"type", "involves"}});
        app.bus().publish("relationship.created",
                          {{"source", taskSlug}, {"target", "execution:" + id}, {"type", "involves"}});
    }
    // The approval has its own status word, pending, beside the execution's pending_approval. Its
    // expires_at lies one hour ahead, and execution_id leads back to the execution it decides on.
    json approval{{"id", "apr_" + randomToken(9)},
                  {"subject", slug},
                  {"action", verb + " " + slug},
                  {"risk_class", risk},
                  {"status", "pending"},
                  {"expires_at", isoTime(Clock::now() + std::chrono::hours(1))},
                  {"execution_id", id},
                  {"session_id", sid}};
    fleet.approvals.insert(fleet.approvals.begin(), approval);
    // Sent once the rows are in the state, so a listener that looks up the id can find them.
    app.bus().publish("entity.created", {{"slug", "execution:" + id}, {"type", "execution"}});
    app.bus().publish(
        "execution.created",
        {{"id", id}, {"status", "pending_approval"}, {"target", slug}, {"verb", verb}, {"risk_class", risk}}, sid);
    app.bus().publish("approval.requested",
                      {{"id", approval["id"]},
                       {"execution_id", id},
                       {"action", approval["action"]},
                       {"risk_class", risk},
                       {"subject", slug}},
                      sid);
    return id;
}

// Activity already stored for the session is returned as it is. Otherwise the summary is worked
// out anew on each call from the session's executions, touched entities and notes, and not stored.
json sessionActivity(FleetState& fleet, const std::string& sid) {
    if (fleet.sessionActivity.contains(sid)) return fleet.sessionActivity[sid];
    json byStatus = json::object(), executions = json::array(), touched = json::array();
    for (const auto& execution : fleet.executions) {
        if (text(execution, "session_id") != sid) continue;
        auto st = text(execution, "status");
        // value gives 0 for a status not seen yet, so two completed executions and a failed one
        // end as completed 2 and failed 1.
        byStatus[st] = byStatus.value(st, 0) + 1;
        json row{{"target", text(execution, "target")}, {"verb", text(execution, "verb")}, {"status", st}};
        if (execution.contains("summary")) row["summary"] = execution["summary"];
        executions.push_back(row);
    }
    if (fleet.touched.contains(sid)) touched = fleet.touched[sid];
    json knowledge = json::array();
    for (const auto& note : fleet.knowledge)
        if (text(note, "session_id") == sid) knowledge.push_back(text(note, "title"));
    return {{"total_executions", executions.size()},
            {"by_status", byStatus},
            {"entities_touched", touched},
            {"executions", executions},
            {"knowledge_created", knowledge}};
}

// Moves the session's plan and task along after an execution has taken a new status. Executions
// without a session, or whose session is gone, are ignored, and a status not handled below, such
// as pending_approval, moves no step or task.
void onExecutionChanged(App& app, FleetState& fleet, json& exec) {
    auto sid = text(exec, "session_id");
    if (sid.empty() || !findBy(fleet.sessions, "id", sid)) return;
    // Copied out because the delayed callbacks below run at a time when exec may no longer be
    // valid.
    auto id = text(exec, "id"), status = text(exec, "status"), target = text(exec, "target"), verb = text(exec, "verb");
    auto& plan = planOf(fleet, sid);
    // Null when no step carries the id, for instance after a newer plan has replaced this one. The
    // task status still moves on.
    json* step = findBy(plan, "execution_id", id);
    // Skips the pending steps behind this execution's own. Steps that are running, blocked or
    // finished stay as they are, and if no step carries the id, after stays false and nothing is
    // skipped.
    auto skipRest = [&] {
        bool after = false;
        for (auto& st : plan) {
            if (text(st, "execution_id") == id)
                after = true;
            else if (after && text(st, "status") == "pending")
                setStep(app, sid, st, "skipped");
        }
    };
    if (status == "running") {
        if (step) setStep(app, sid, *step, "running");
        setTaskStatus(app, fleet, sid, "executing");
    } else if (status == "completed") {
        if (step) setStep(app, sid, *step, "done");
        // A successful end is spread over two delays, 900 and then 700 ms before pacing, so the
        // next step is seen running before it is done. In velisAct's plan that is the Verify step.
        // The plan is looked up afresh each time, since pointers into it must not outlive the
        // lock.
        later(app, fleet, 900, [&app, sid, id, target, verb](FleetState& fleet) {
            json* next = nullptr;
            bool after = false;
            for (auto& st : planOf(fleet, sid)) {
                if (text(st, "execution_id") == id)
                    after = true;
                else if (after && text(st, "status") == "pending") {
                    next = &st;
                    break;
                }
            }
            // A plan may end with the execution itself, as the one with the prune step does; then
            // no step is started, but the task still finishes.
            if (next) setStep(app, sid, *next, "running");
            later(app, fleet, 700, [&app, sid, target, verb](FleetState& fleet) {
                for (auto& st : planOf(fleet, sid))
                    if (text(st, "status") == "running") setStep(app, sid, st, "done");
                auto summary = verb + " on " + target + " completed; " + target + " is healthy.";
                // Written before the task is reported as done, so the note is already there when
                // that event goes out.
                writeNote(app, fleet, sid, target, verb, summary);
                finishTask(app, fleet, sid, "success", summary,
                           "**Done.** `" + verb + "` on `" + target + "` completed and the checks are green again.");
            });
        });
    } else if (status == "failed") {
        if (step) setStep(app, sid, *step, "failed");
        // Closes the pending steps behind the failed one at once, so they don't stay open in a
        // finished task. Unlike success, this path has no delay and writes no note.
        skipRest();
        finishTask(
            app, fleet, sid, "failure", verb + " on " + target + " failed.",
            "The execution of `" + verb + "` on `" + target + "` **failed**. See the Operations page for its output.");
    } else if (status == "denied" || status == "cancelled" || status == "revoked") {
        // The step counts as skipped and not as failed, although the task's outcome is failure.
        if (step) setStep(app, sid, *step, "skipped");
        skipRest();
        // The conditional yields a const char*, which is why the summary wraps it in a string
        // before joining it to a literal.
        auto why = status == "denied"    ? "the approval was denied"
                   : status == "revoked" ? "the approval expired"
                                         : "the execution was cancelled";
        finishTask(app, fleet, sid, "failure", "Not run: " + std::string(why) + ".",
                   "Understood — I did not run `" + verb + "` on `" + target + "`: " + why + ".");
    }
}

// Marks the question answered and releases the waiting step at once, but leaves the follow-up to a
// delayed callback. The caller therefore gets the question back before any clean-up is prepared.
Result<json> answerQuestion(App& app, FleetState& fleet, const std::string& sid, const std::string& qid,
                            const std::string& answer) {
    if (!findBy(fleet.sessions, "id", sid)) return fail(ErrorCode::NotFound, "no session " + sid);
    // Tested before indexing, which would otherwise add an empty entry for the session.
    if (!fleet.questions.contains(sid)) return fail(ErrorCode::NotFound, "no question " + qid);
    auto* question = findBy(fleet.questions[sid], "id", qid);
    if (!question) return fail(ErrorCode::NotFound, "no question " + qid);
    // Refusing a second answer also keeps the follow-up from being scheduled twice for one
    // question.
    if (text(*question, "status") != "open") return fail(ErrorCode::Conflict, "the question is already answered");
    (*question)["status"] = "answered";
    (*question)["answer"] = answer;
    app.bus().publish("question.answered", {{"question_id", qid}, {"answer", answer}}, sid);
    // Blocked steps without an execution id are the ones that waited for an answer; those held by
    // an approval carry an id and stay blocked.
    for (auto& st : planOf(fleet, sid))
        if (text(st, "status") == "blocked" && !st.contains("execution_id")) setStep(app, sid, st, "done");
    auto entities = question->value("context", json::object()).value("entities", json::array());
    std::string target =
        entities.is_array() && !entities.empty() && entities[0].is_string() ? entities[0].get<std::string>() : "";
    setTaskStatus(app, fleet, sid, "executing");
    later(app, fleet, 900, [&app, sid, answer, target](FleetState& fleet) {
        // "Don't delete anything" contains "don't" and so changes nothing, while "Keep the last 7
        // days" matches none of these and goes on to the prune. A bare "no" must be the whole
        // answer, as a substring test would also hit words like "now".
        auto lowered = lower(answer);
        bool keep = lowered.find("don't") != std::string::npos || lowered.find("do not") != std::string::npos ||
                    lowered.find("nothing") != std::string::npos || lowered.find("keep all") != std::string::npos ||
                    lowered == "no";
        // Looked up only now, because the entity may have been removed during the delay; without
        // it the task ends with no changes.
        auto* entity = fleet.entityBySlug(target);
        if (keep || !entity) {
            finishTask(app, fleet, sid, "success", "No changes made.",
                       "Understood — I left everything as it is. Nothing was deleted.");
            return;
        }
        proposeSteps(app, fleet, sid, {{"Prune snapshots on " + target, "Keep: " + answer}}, target, true);
        auto execId = createGatedExecution(app, fleet, sid, *entity, "prune snapshots",
                                           "zfs list -t snapshot -o name | velis-prune --keep '" + answer + "'", true);
        // back() is the step proposeSteps has just appended, and the link lets onExecutionChanged
        // find it later.
        setStep(app, sid, planOf(fleet, sid).back(), "blocked", execId);
        // There is no ChatRun here to record the tool call, so it is put together by hand and
        // stored with the message. The shared id pairs the use with its result.
        auto callId = toolCallId();
        json use{{"id", callId},
                 {"type", "tool_use"},
                 {"name", "execute_action"},
                 {"args", {{"action", "prune snapshots"}, {"target", target}, {"purpose", "Free space: " + answer}}}};
        json result{{"id", callId},
                    {"type", "tool_result"},
                    {"name", "execute_action"},
                    {"result", "Execution " + execId + " requires approval: DESTRUCTIVE action prune snapshots on " +
                                   target + "."}};
        setTaskStatus(app, fleet, sid, "awaiting_input");
        storeAssistant(fleet, sid,
                       "Understood: **" + answer + "**. I've prepared the clean-up on `" + target +
                           "`. Deleting snapshots cannot be undone, so it needs your approval.",
                       json::array({use, result}));
    });
    return *question;
}

}  // namespace sim
