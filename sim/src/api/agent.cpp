// The agent: chat with Velis and the sessions it keeps.
#include <algorithm>
#include <functional>
#include <set>

#include "api/areas.h"
#include "util.h"
#include "velis/velis.h"
#include "velis/chat_run.h"

namespace sim {

namespace {

constexpr size_t maxMessage = 16000;
// Run-time sessions and stored messages per session are capped so a long run cannot grow without bound.
constexpr size_t maxCreatedSessions = 200;
constexpr size_t maxMessagesPerSession = 1000;

// Forgets a session made at run time together with what it created.
void dropSession(FleetState& s, const std::string& sid) {
    std::set<std::string> slugs;
    for (const auto& e : s.entities)
        if (text(e, "type") == "task" && e.value("attributes", json::object()).value("session_id", "") == sid)
            slugs.insert(text(e, "slug"));
    std::set<std::string> executions;
    for (const auto& e : s.executions)
        if (text(e, "session_id") == sid) executions.insert(text(e, "id")), slugs.insert("execution:" + text(e, "id"));
    auto erase = [](json& list, const std::function<bool(const json&)>& gone) {
        json kept = json::array();
        for (auto& x : list)
            if (!gone(x)) kept.push_back(std::move(x));
        list = std::move(kept);
    };
    for (const auto& k : s.knowledge)
        if (text(k, "session_id") == sid) slugs.insert(text(k, "slug"));
    erase(s.knowledge, [&](const json& x) { return text(x, "session_id") == sid; });
    s.touched.erase(sid);
    erase(s.sessions, [&](const json& x) { return text(x, "id") == sid; });
    erase(s.executions, [&](const json& x) { return executions.count(text(x, "id")) > 0; });
    erase(s.approvals, [&](const json& x) { return executions.count(text(x, "execution_id")) > 0; });
    erase(s.entities, [&](const json& x) { return slugs.count(text(x, "slug")) > 0; });
    erase(s.relationships,
          [&](const json& x) { return slugs.count(text(x, "source")) > 0 || slugs.count(text(x, "target")) > 0; });
    for (auto* map : {&s.messages, &s.plans, &s.questions, &s.sessionActivity}) map->erase(sid);
}

std::string createSession(App& app, FleetState& s, const std::string& message) {
    auto id = newUuid(), now = isoNow();
    // At most 60 bytes, cut before a character rather than inside one.
    size_t cut = std::min<size_t>(60, message.size());
    while (cut > 0 && cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    auto title = message.substr(0, cut);
    s.sessions.insert(
        s.sessions.begin(),
        json{{"id", id}, {"title", title}, {"goal", message}, {"status", "planning"}, {"last_active_at", now}});
    s.entities.push_back({{"id", newUuid()},
                          {"slug", "task:" + id.substr(0, 8)},
                          {"type", "task"},
                          {"name", title},
                          {"state", "active"},
                          {"version", 1},
                          {"created_at", now},
                          {"updated_at", now},
                          {"attributes", {{"title", title}, {"session_id", id}}}});
    app.bus().publish("entity.created", {{"slug", "task:" + id.substr(0, 8)}, {"type", "task"}});
    app.bus().publish("goal.set", {{"session_id", id}, {"goal", message}}, id);
    s.createdSessions.push_back(id);
    while (s.createdSessions.size() > maxCreatedSessions) {
        dropSession(s, s.createdSessions[0].get<std::string>());
        s.createdSessions.erase(s.createdSessions.begin());
    }
    return id;
}

// Takes the user's message into the session (a new one unless session_id names one); the session id.
Result<std::string> receiveMessage(App& app, FleetState& s, const json& body, const std::string& message) {
    std::string sid;
    if (body.contains("session_id")) {
        sid = body["session_id"].get<std::string>();
        if (!findBy(s.sessions, "id", sid)) return fail(ErrorCode::NotFound, "no session " + sid);
    } else {
        sid = createSession(app, s, message);
    }
    auto& messages = s.messages;
    if (!messages.contains(sid) || !messages[sid].is_array()) messages[sid] = json::array();
    messages[sid].push_back(
        {{"id", "msg_" + randomToken(9)}, {"role", "user"}, {"content", message}, {"created_at", isoNow()}});
    while (messages[sid].size() > maxMessagesPerSession) messages[sid].erase(messages[sid].begin());
    if (auto* session = findBy(s.sessions, "id", sid)) (*session)["last_active_at"] = isoNow();
    return sid;
}

Result<Reply> chat(Call& c) {
    auto& app = c.app;
    const auto& body = c.body;
    if (!body.contains("message") || !body["message"].is_string())
        return fail(ErrorCode::BadRequest, "message (text) is required");
    auto message = body["message"].get<std::string>();
    if (message.find_first_not_of(" \t\r\n") == std::string::npos)
        return fail(ErrorCode::BadRequest, "message is empty");
    if (message.size() > maxMessage) return fail(ErrorCode::BadRequest, "message is too long");
    if (body.contains("session_id") && !body["session_id"].is_string())
        return fail(ErrorCode::BadRequest, "session_id must be text");
    auto slot = app.longRequest(LongRequest::ChatStream);
    if (!slot->ok()) return fail(ErrorCode::Unavailable, "too many chat streams");

    bool fresh = !body.contains("session_id");
    auto sid = app.fleet().with([&](FleetState& s) { return receiveMessage(app, s, body, message); });
    if (!sid) return fail(std::move(sid).error());
    auto script = app.control().takeChat();
    Reply r;
    r.contentType = "text/event-stream";
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.stream = [&app, sid = *sid, message, script, fresh, slot](StreamSink& sink) {
        ChatRun run(app, sink, sid);
        if (script) {
            playScript(run, *script);
            return;
        }
        if (!fresh && (velisConfirm(run, message) || velisAnswer(run, message))) {
            run.finish(true, true);
            return;
        }
        run.sessionEvent();
        app.pause(200);
        if (!velisAct(run, message) && !velisAsk(run, message)) velisInform(run, message);
        run.finish(true, true);
    };
    return r;
}

json listOf(json& map, const std::string& sid) {
    return map.contains(sid) && map[sid].is_array() ? map[sid] : json::array();
}

Result<Reply> listSessions(Call& c) {
    return c.app.fleet().with([](FleetState& s) {
        json sessions = s.sessions;
        std::stable_sort(sessions.begin(), sessions.end(), [](const json& a, const json& b) {
            return text(a, "last_active_at") > text(b, "last_active_at");
        });
        return jsonReply({{"sessions", sessions}});
    });
}

// Runs fn(state, session) for the session the path names; 404 when there is none.
template <typename Fn>
Result<Reply> withSession(Call& c, Fn&& fn) {
    const auto& sid = c.param("id");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto* session = findBy(s.sessions, "id", sid);
        if (!session) return fail(ErrorCode::NotFound, "no session " + sid);
        return fn(s, *session);
    });
}

Result<Reply> getSession(Call& c) {
    return withSession(c, [&](FleetState& s, json& session) -> Result<Reply> {
        return jsonReply({{"session", session}, {"messages", listOf(s.messages, c.param("id"))}});
    });
}

Result<Reply> deleteSession(Call& c) {
    return withSession(c, [&](FleetState& s, json& session) -> Result<Reply> {
        const auto& sid = c.param("id");
        s.sessions.erase(std::find(s.sessions.begin(), s.sessions.end(), session));
        for (auto* map : {&s.messages, &s.plans, &s.questions, &s.sessionActivity}) map->erase(sid);
        c.app.bus().publish("task.status", {{"session_id", sid}, {"status", "deleted"}}, sid);
        return jsonReply({{"deleted", sid}});
    });
}

Result<Reply> getPlan(Call& c) {
    return withSession(c, [&](FleetState& s, json&) -> Result<Reply> {
        return jsonReply({{"steps", listOf(s.plans, c.param("id"))}});
    });
}

Result<Reply> getQuestions(Call& c) {
    return withSession(c, [&](FleetState& s, json&) -> Result<Reply> {
        return jsonReply({{"questions", listOf(s.questions, c.param("id"))}});
    });
}

Result<Reply> answer(Call& c) {
    const auto& body = c.body;
    if (!body.contains("answer") || !body["answer"].is_string() ||
        body["answer"].get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
        return fail(ErrorCode::BadRequest, "answer (text) is required");
    if (body["answer"].get<std::string>().size() > maxMessage) return fail(ErrorCode::BadRequest, "answer is too long");
    return c.app.fleet().with([&](FleetState& s) -> Result<Reply> {
        auto question = answerQuestion(c.app, s, c.param("id"), c.param("qid"), body["answer"].get<std::string>());
        if (!question) return fail(std::move(question).error());
        return jsonReply(*question);
    });
}

}  // namespace

const Area& agentArea() {
    static const Area area{
        "agent",
        Auth::Bearer,
        {
            {"POST", "/agent/chat", chat, {}, Body::object({"message", "session_id"})},
            {"GET", "/agent/sessions", listSessions},
            {"GET", "/agent/sessions/{id}", getSession},
            {"DELETE", "/agent/sessions/{id}", deleteSession},
            {"GET", "/agent/sessions/{id}/plan", getPlan},
            {"GET", "/agent/sessions/{id}/questions", getQuestions},
            {"POST", "/agent/sessions/{id}/questions/{qid}/answer", answer, {}, Body::object({"answer"})},
        },
    };
    return area;
}

}  // namespace sim
