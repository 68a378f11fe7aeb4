/*
 * Streams one answer to a client as server-sent events and meanwhile gathers its text and tool
 * calls, which finish hands over for storing with the session. Stream output goes through sending;
 * after a failed write later output is dropped, but the run itself goes on, so tools still act and
 * the text is still collected. playScript drives a run from a JSON list of steps and ends it with
 * finish, while playGatedAction builds on tool.
 */
#include "velis/chat_run.h"

#include <algorithm>

#include "halvo/json_text.h"
#include "http/connection.h"
#include "util.h"
#include "velis/velis.h"

namespace sim {

std::string toolCallId() { return "tc_" + randomToken(9); }

// gone_ is never reset here, so one failure silences the rest of the run. During an outage the
// connection is cut and the text is not written.
bool ChatRun::sending(std::string_view text) {
    if (gone_) return false;
    if (app_.control().inOutage()) {
        cutConnection(peer_);
        gone_ = true;
    } else if (!sink_.write(text)) {
        gone_ = true;
    }
    return !gone_;
}

void ChatRun::write(const json& event) { sending("data: " + halvo::jsonText(event) + "\n\n"); }

// Adds a single newline, unlike write, whose blank line ends an event. A script must supply that
// blank line itself, for instance with an empty raw step.
void ChatRun::writeRaw(const std::string& line) { sending(line + "\n"); }

// Sends the text in pieces of a few words. Each piece keeps its trailing spaces and newlines, so
// the pieces join up to exactly the original: with a count of two, "Restart the web server" goes
// out as "Restart the " and "web server".
void ChatRun::say(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        int words = app_.random(1, 3);
        size_t end = start;
        while (end < text.size() && words > 0) {
            while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
            while (end < text.size() && (text[end] == ' ' || text[end] == '\n')) ++end;
            --words;
        }
        auto piece = text.substr(start, end - start);
        text_ += piece;
        write({{"type", "text_delta"}, {"data", piece}});
        pause(app_.random(30, 80));
        start = end;
    }
}

// The shared id ties the result to its announcement. The pauses lie outside fleet().with, so the
// fleet is not held while waiting. fn reports failure by filling error; its return value is still
// sent and returned, so callers may get null.
json ChatRun::tool(const std::string& name, json args, const std::function<json(FleetState&, std::string& error)>& fn) {
    auto id = toolCallId();
    json use{{"id", id}, {"name", name}, {"args", args}};
    write({{"type", "tool_use"}, {"data", use}});
    pause(app_.random(250, 550));
    std::string err;
    json result = app_.fleet().with([&](FleetState& fleet) { return fn(fleet, err); });
    json data{{"id", id}, {"result", result}};
    if (!err.empty()) data["error"] = err;
    write({{"type", "tool_result"}, {"data", data}});
    recordToolCall(use, data);
    pause(app_.random(80, 200));
    return result;
}

// Stores the use and its result next to each other. The result event carries no name, so it is
// copied from the use when there is one.
void ChatRun::recordToolCall(const json& use, const json& result) {
    json useRecord = use;
    useRecord["type"] = "tool_use";
    calls_.push_back(useRecord);
    json resultRecord = result;
    resultRecord["type"] = "tool_result";
    if (use.contains("name")) resultRecord["name"] = use["name"];
    calls_.push_back(resultRecord);
}

void ChatRun::live(const std::string& type, json data) {
    if (type == "entity.touched" && data.contains("slug")) {
        app_.fleet().with([&](FleetState& fleet) {
            // Without this check the lookup below would create an entry for a session the fleet
            // does not have.
            if (!findBy(fleet.sessions, "id", session_)) return;
            auto& list = fleet.touched[session_];
            if (!list.is_array()) list = json::array();
            // Keeps each slug once and only the first 100; the event is published either way.
            if (std::find(list.begin(), list.end(), data["slug"]) == list.end() && list.size() < 100)
                list.push_back(data["slug"]);
        });
    }
    // data is moved only here because the block above still reads its slug.
    app_.bus().publish(type, std::move(data), session_);
}

// The finished_ flag makes a second call do nothing, so the answer is handed over once. That
// happens before "done" is sent, and also when the client has gone.
void ChatRun::finish(bool sendDone, bool sendText) {
    if (finished_) return;
    finished_ = true;
    if (sendText && !text_.empty()) write({{"type", "text"}, {"data", text_}});
    app_.fleet().with([&](FleetState& fleet) { storeAssistant(fleet, session_, text_, calls_); });
    if (sendDone) write({{"type", "done"}, {"data", {{"session_id", session_}}}});
}

// Deltas are appended, while a full text replaces what was gathered, so an answer sent both ways
// is not doubled.
void ChatRun::noteText(const std::string& text, bool replace) {
    if (replace)
        text_ = text;
    else
        text_ += text;
}

namespace {

// Rewrites string values in place at any depth; object keys stay unchanged.
void substitute(json& value, const std::string& session) {
    if (value.is_object() || value.is_array()) {
        for (auto& item : value) substitute(item, session);
    } else if (value.is_string()) {
        auto str = value.get<std::string>();
        // 9 is the length of "{session}". The search resumes after the inserted id, so the loop
        // ends even if the id contains the placeholder.
        for (size_t at = str.find("{session}"); at != std::string::npos;
             at = str.find("{session}", at + session.size()))
            str.replace(at, 9, session);
        value = str;
    }
}

}  // namespace

// A gated action as Velis proposes one: a real execution that waits for approval, announced by an
// execute_action call whose result says so (an unknown target makes the call fail instead).
void playGatedAction(ChatRun& run, const json& step) {
    auto target = text(step, "target"), verb = text(step, "verb");
    if (verb.empty()) verb = "restart";
    // Only a JSON true counts; the string "true" leaves the action not destructive.
    bool destructive = step.value("destructive", json(false)) == json(true);
    auto command = text(step, "command");
    if (command.empty()) command = verb + " " + target;
    run.tool("execute_action", {{"action", verb}, {"target", target}, {"command", command}},
             [&](FleetState& fleet, std::string& error) -> json {
                 // The lookup and the creation share one fleet().with call, so the entity cannot
                 // change between them.
                 auto* entity = fleet.entityBySlug(target);
                 if (!entity) {
                     error = "entity not found: " + target;
                     return json();
                 }
                 auto id = createGatedExecution(run.app(), fleet, run.session(), *entity, verb, command, destructive);
                 return "Execution " + id + " requires approval" + (destructive ? ": DESTRUCTIVE action " : ": ") +
                        verb + " on " + target + ".";
             });
}

// Takes the script by value because the placeholders are replaced in this copy.
void playScript(ChatRun& run, json script) {
    substitute(script, run.session());
    // Looks through the whole script first: a session event is added in front, and "done" at the
    // end, only if the script has none of its own.
    bool hasSession = false, hasDone = false;
    for (const auto& step : script)
        if (step.is_object() && step.contains("type")) {
            hasSession = hasSession || step["type"] == "session";
            hasDone = hasDone || step["type"] == "done";
        }
    if (!hasSession) run.sessionEvent();
    json uses = json::object();
    for (const auto& step : script) {
        if (!step.is_object()) continue;
        auto delay = step.value("delay_ms", json(0));
        // Delays are clamped, so 90000 waits 60000 ms. When wait returns false the remaining steps
        // are skipped, but finish below still runs.
        if (delay.is_number() && !run.app().wait(static_cast<int>(std::clamp(delay.get<double>(), 0.0, 60000.0))))
            break;
        // The first matching key wins: a step with both "raw" and "type" is sent only as the raw
        // line.
        if (step.contains("raw") && step["raw"].is_string()) {
            run.writeRaw(step["raw"].get<std::string>());
        } else if (step.contains("execute") && step["execute"].is_object()) {
            playGatedAction(run, step["execute"]);
        } else if (step.contains("live") && step["live"].is_object()) {
            // Publishes straight to the bus with the step's own correlation id, not through live,
            // so an entity.touched event here is not added to the session's list.
            const auto& ev = step["live"];
            // The json defaults let a value of the wrong type through without an exception; it is
            // then replaced by "unknown" or an empty id.
            auto type = ev.value("type", json("unknown"));
            auto corr = ev.value("correlation_id", json(""));
            run.app().bus().publish(type.is_string() ? type.get<std::string>() : "unknown",
                                    ev.value("data", json::object()), corr.is_string() ? corr.get<std::string>() : "");
        } else if (step.contains("type") && step["type"].is_string()) {
            auto type = step["type"].get<std::string>();
            json event{{"type", type}, {"data", step.value("data", json())}};
            if (step.contains("session_id")) event["session_id"] = step["session_id"];
            const auto& data = event["data"];
            if (type == "text_delta" && data.is_string()) run.noteText(data.get<std::string>(), false);
            if (type == "text" && data.is_string()) run.noteText(data.get<std::string>(), true);
            auto id = data.is_object() ? text(data, "id") : std::string{};
            // Remembered by id so that a later tool_result can be recorded with the name and
            // arguments of its call; without a match only the id is known.
            if (type == "tool_use" && !id.empty()) uses[id] = data;
            if (type == "tool_result" && !id.empty())
                run.recordToolCall(uses.contains(id) ? uses[id] : json{{"id", id}}, data);
            run.write(event);
        }
    }
    run.finish(!hasDone);
}

}  // namespace sim
