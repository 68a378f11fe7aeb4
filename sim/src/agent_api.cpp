/*
 * Serves the simulated agent over HTTP: chats with a streamed answer, the list of sessions with
 * their messages, plans and questions, and a live event stream. handleChat checks the input, takes
 * a stream slot, stores the message under the fleet lock and returns a Reply whose stream callback
 * produces the answer later, without that lock. handleAgent chooses by path segments and passes
 * chats on before locking, because handleChat takes the lock itself. Session changes are published
 * on app.bus, the same bus handleEventStream subscribes its clients to.
 */
#include <algorithm>
#include <functional>
#include <set>

#include "api_common.h"
#include "util.h"
#include "velis.h"
#include "velis_run.h"

namespace sim {

namespace {

// In bytes, not characters, and inclusive: 16000 bytes pass and 16001 are refused. It also limits
// answers to questions.
constexpr size_t maxMessage = 16000;
// Run-time sessions and stored messages per session are capped so a long run cannot grow without bound.
constexpr size_t maxCreatedSessions = 200;
// Applied right after each append in handleChat, oldest first, so message 1001 pushes out message
// 1.
constexpr size_t maxMessagesPerSession = 1000;

// Forgets a session made at run time together with what it created.
void dropSession(App& app, const std::string& sid) {
    // Works on shared state without locking, so the caller has to hold the fleet lock, as
    // handleChat does around createSession. Slugs and execution ids are gathered before anything
    // is erased, because other records are tied to the session only through them.
    auto& s = app.fleet.state();
    std::set<std::string> slugs;
    for (const auto& e : s.entities)
        if (text(e, "type") == "task" && e.value("attributes", json::object()).value("session_id", "") == sid)
            slugs.insert(text(e, "slug"));
    std::set<std::string> executions;
    for (const auto& e : s.executions)
        if (text(e, "session_id") == sid) executions.insert(text(e, "id")), slugs.insert("execution:" + text(e, "id"));
    auto erase = [](json& list, const std::function<bool(const json&)>& gone) {
        // Moves the survivors into a new array in their old order; each element is tested before
        // it is moved from.
        json kept = json::array();
        for (auto& x : list)
            if (!gone(x)) kept.push_back(std::move(x));
        list = std::move(kept);
    };
    // Has to run before the next line erases these entries, or their slugs would be lost and their
    // entities and relationships would stay behind.
    for (const auto& k : s.knowledge)
        if (text(k, "session_id") == sid) slugs.insert(text(k, "slug"));
    erase(s.knowledge, [&](const json& x) { return text(x, "session_id") == sid; });
    s.touched.erase(sid);
    erase(s.sessions, [&](const json& x) { return text(x, "id") == sid; });
    erase(s.executions, [&](const json& x) { return executions.count(text(x, "id")) > 0; });
    // Approvals are matched by execution, using the ids collected above.
    erase(s.approvals, [&](const json& x) { return executions.count(text(x, "execution_id")) > 0; });
    erase(s.entities, [&](const json& x) { return slugs.count(text(x, "slug")) > 0; });
    // One end belonging to the session is enough, so no relationship is left pointing at an entity
    // erased here.
    erase(s.relationships,
          [&](const json& x) { return slugs.count(text(x, "source")) > 0 || slugs.count(text(x, "target")) > 0; });
    for (auto* map : {&s.messages, &s.plans, &s.questions, &s.sessionActivity}) map->erase(sid);
}

// Needs the fleet lock held by the caller. It may also drop the oldest session made at run time to
// stay within the cap.
std::string createSession(App& app, const std::string& message) {
    auto& s = app.fleet.state();
    auto id = newUuid(), now = isoNow();
    // At most 60 bytes, cut before a character rather than inside one.
    size_t cut = std::min<size_t>(60, message.size());
    while (cut > 0 && cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    // If a two-byte character sits at offsets 59 and 60, the byte at 60 is a continuation byte, so
    // the cut moves back to 59 and the title has 59 bytes.
    auto title = message.substr(0, cut);
    s.sessions.insert(
        s.sessions.begin(),
        json{{"id", id}, {"title", title}, {"goal", message}, {"status", "planning"}, {"last_active_at", now}});
    // The session_id attribute is what lets dropSession find this entity again; the slug holds
    // just the first 8 characters of the id.
    s.entities.push_back({{"id", newUuid()},
                          {"slug", "task:" + id.substr(0, 8)},
                          {"type", "task"},
                          {"name", title},
                          {"state", "active"},
                          {"version", 1},
                          {"created_at", now},
                          {"updated_at", now},
                          {"attributes", {{"title", title}, {"session_id", id}}}});
    app.bus.publish("entity.created", {{"slug", "task:" + id.substr(0, 8)}, {"type", "task"}});
    app.bus.publish("goal.set", {{"session_id", id}, {"goal", message}}, id);
    // Holds the sessions made here, oldest first, so others do not count towards the cap. The new
    // id goes to the end: session 201 makes the first one go, never itself.
    s.createdSessions.push_back(id);
    while (s.createdSessions.size() > maxCreatedSessions) {
        dropSession(app, s.createdSessions[0].get<std::string>());
        s.createdSessions.erase(s.createdSessions.begin());
    }
    return id;
}

}  // namespace

Reply handleChat(App& app, const Request& req) {
    if (!is(req, "POST")) return methodNotAllowed();
    if (auto bad = onlyParams(req, {})) return *bad;
    auto parsed = jsonBody(req);
    if (auto* e = std::get_if<Reply>(&parsed)) return *e;
    auto body = std::get<json>(parsed);
    if (auto bad = onlyKeys(body, {"message", "session_id"})) return *bad;
    if (!body.contains("message") || !body["message"].is_string()) return errorReply(400, "message (text) is required");
    auto message = body["message"].get<std::string>();
    if (message.find_first_not_of(" \t\r\n") == std::string::npos) return errorReply(400, "message is empty");
    if (message.size() > maxMessage) return errorReply(400, "message is too long");
    if (body.contains("session_id") && !body["session_id"].is_string())
        return errorReply(400, "session_id must be text");
    // Taken only after the input checks, so a bad request does not use up a stream. The shared
    // pointer lets the stream callback keep the slot after this function has returned.
    auto slot = std::make_shared<Slot>(app.chatStreams, Limits::maxChatStreams);
    if (!slot->ok()) return errorReply(503, "too many chat streams");

    std::string sid;
    bool fresh = false;
    {
        auto lock = app.fleet.lock();
        if (body.contains("session_id")) {
            sid = body["session_id"].get<std::string>();
            // An unknown id is refused rather than created; a new session comes only from leaving
            // session_id out.
            if (!findBy(app.fleet.state().sessions, "id", sid)) return errorReply(404, "no session " + sid);
        } else {
            sid = createSession(app, message);
            fresh = true;
        }
        auto& messages = app.fleet.state().messages;
        if (!messages.contains(sid) || !messages[sid].is_array()) messages[sid] = json::array();
        messages[sid].push_back(
            {{"id", "msg_" + randomToken(9)}, {"role", "user"}, {"content", message}, {"created_at", isoNow()}});
        while (messages[sid].size() > maxMessagesPerSession) messages[sid].erase(messages[sid].begin());
        if (auto* session = findBy(app.fleet.state().sessions, "id", sid)) (*session)["last_active_at"] = isoNow();
    }
    // Scripts are used in queue order, one for each chat, and are taken when the request arrives
    // rather than when the stream starts. The fleet lock has been released by now, so the two
    // locks are not held together.
    std::optional<json> script;
    {
        std::lock_guard lock(app.controlMu);
        if (!app.chatScripts.empty()) {
            script = std::move(app.chatScripts.front());
            app.chatScripts.pop_front();
        }
    }
    Reply r;
    r.contentType = "text/event-stream";
    r.headers.emplace_back("Cache-Control", "no-cache");
    // Runs after the handler has returned, so it owns copies of the message and the script; app is
    // held by reference and has to outlive the stream.
    r.stream = [&app, sid, message, script, fresh, slot](StreamSink& sink) {
        ChatRun run(app, sink, sid);
        if (script) {
            playScript(run, *script);
            return;
        }
        // Only an existing session can have something waiting for a confirmation or an answer. The
        // first of the two that returns true settles the chat, and the other steps are skipped.
        if (!fresh && (velisConfirm(run, message) || velisAnswer(run, message))) {
            run.finish(true, true);
            return;
        }
        run.sessionEvent();
        app.pause(200);
        // Tried in order: velisInform runs only if neither velisAct nor velisAsk took the message.
        if (!velisAct(run, message) && !velisAsk(run, message)) velisInform(run, message);
        run.finish(true, true);
    };
    return r;
}

Reply handleAgent(App& app, const Request& req) {
    const auto& seg = req.segments;  // "agent", ...
    auto n = seg.size();
    if (n == 2 && seg[1] == "chat") return handleChat(app, req);
    if (n < 2 || seg[1] != "sessions") return errorReply(404, "not found");
    if (auto bad = onlyParams(req, {})) return *bad;
    auto lock = app.fleet.lock();
    auto& s = app.fleet.state();
    if (n == 2) {
        if (!is(req, "GET")) return methodNotAllowed();
        // Sorts a copy, so the stored order stays as it is. Times are compared as text, latest
        // first, and sessions with equal times keep their stored order.
        json sessions = s.sessions;
        std::stable_sort(sessions.begin(), sessions.end(), [](const json& a, const json& b) {
            return text(a, "last_active_at") > text(b, "last_active_at");
        });
        return jsonReply({{"sessions", sessions}});
    }
    const auto& sid = seg[2];
    auto* session = findBy(s.sessions, "id", sid);
    if (!session) return errorReply(404, "no session " + sid);
    // Checks contains() before using [], so a session without an entry yields an empty array and
    // reading does not add a null to the map.
    auto listOf = [&](json& map) { return map.contains(sid) && map[sid].is_array() ? map[sid] : json::array(); };
    if (n == 3) {
        if (is(req, "GET")) return jsonReply({{"session", *session}, {"messages", listOf(s.messages)}});
        if (!is(req, "DELETE")) return methodNotAllowed();
        if (auto bad = requireNoBody(req)) return *bad;
        // After this the session pointer no longer refers to the deleted entry, so the lines below
        // work with sid alone.
        s.sessions.erase(std::find(s.sessions.begin(), s.sessions.end(), *session));
        for (auto* map : {&s.messages, &s.plans, &s.questions, &s.sessionActivity}) map->erase(sid);
        app.bus.publish("task.status", {{"session_id", sid}, {"status", "deleted"}}, sid);
        return jsonReply({{"deleted", sid}});
    }
    if (n == 4 && (seg[3] == "plan" || seg[3] == "questions")) {
        if (!is(req, "GET")) return methodNotAllowed();
        bool plan = seg[3] == "plan";
        return jsonReply({{plan ? "steps" : "questions", listOf(plan ? s.plans : s.questions)}});
    }
    // Matches agent/sessions/<sid>/questions/<question id>/answer, which is six segments with the
    // question id at index 4.
    if (n == 6 && seg[3] == "questions" && seg[5] == "answer") {
        if (!is(req, "POST")) return methodNotAllowed();
        auto parsed = jsonBody(req);
        if (auto* e = std::get_if<Reply>(&parsed)) return *e;
        auto body = std::get<json>(parsed);
        if (auto bad = onlyKeys(body, {"answer"})) return *bad;
        if (!body.contains("answer") || !body["answer"].is_string() ||
            body["answer"].get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
            return errorReply(400, "answer (text) is required");
        if (body["answer"].get<std::string>().size() > maxMessage) return errorReply(400, "answer is too long");
        if (auto bad = answerQuestion(app, sid, seg[4], body["answer"].get<std::string>())) return *bad;
        // answerQuestion returns a reply only when it refuses, so at this point the question is
        // taken to exist and the lookup is dereferenced directly.
        return jsonReply(*findBy(s.questions[sid], "id", seg[4]));
    }
    return errorReply(404, "not found");
}

Reply handleEventStream(App& app, const Request& req) {
    if (!is(req, "GET")) return methodNotAllowed();
    if (auto bad = onlyParams(req, {"token"})) return *bad;
    // The token comes from the query because a browser's EventSource cannot set an Authorization
    // header.
    if (!app.authorized(req.param("token").value_or(""))) return errorReply(401, "missing or invalid token");
    auto slot = std::make_shared<Slot>(app.eventStreams, Limits::maxEventStreams);
    if (!slot->ok()) return errorReply(503, "too many event streams");
    uint64_t lastId = 0;
    try {
        // std::stoull throws on text without a leading number and on values out of range; both end
        // up as 0, the same as having no header.
        if (auto h = req.header("last-event-id"); !h.empty()) lastId = std::stoull(h);
    } catch (...) {
        lastId = 0;
    }
    Reply r;
    r.contentType = "text/event-stream";
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.stream = [&app, lastId, slot](StreamSink& sink) {
        auto sub = app.bus.subscribe(lastId);
        using namespace std::chrono;
        auto nextKeepAlive = steady_clock::now() + seconds(Limits::keepAliveSeconds);
        // In the event stream format, retry sets the client's reconnect delay in milliseconds, and
        // a line starting with a colon is a comment that clients ignore.
        bool ok = sink.write("retry: 2000\n: connected\n\n");
        while (ok && !app.stopping() && !sub->dropped()) {
            // Waits one second at most, or less if a keep-alive is due, so that stopping and a
            // dropped subscription are noticed even when no events arrive.
            auto frames = sub->wait(std::min(nextKeepAlive, steady_clock::now() + seconds(1)));
            for (const auto& f : frames)
                if (!(ok = sink.write(f))) break;
            // Ordinary events do not postpone the keep-alive. Its next time is counted from now,
            // so a late one is not followed by a burst to catch up.
            if (ok && steady_clock::now() >= nextKeepAlive) {
                ok = sink.write(": keep-alive\n\n");
                nextKeepAlive = steady_clock::now() + seconds(Limits::keepAliveSeconds);
            }
        }
        // Reached whether the loop ended by a failed write, by shutdown or by a dropped
        // subscription.
        app.bus.unsubscribe(sub);
    };
    return r;
}

}  // namespace sim
