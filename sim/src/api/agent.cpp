// The agent: chat with Velis and the sessions it keeps.
#include <algorithm>
#include <functional>
#include <set>

#include "api/areas.h"
#include "util.h"
#include "velis/chat_run.h"
#include "velis/velis.h"

namespace sim {

namespace {

// Counted in bytes by std::string::size, so a message with multi-byte characters reaches the limit
// at fewer characters. chat and answer share it: 16000 bytes pass, 16001 are refused.
constexpr size_t maxMessage = 16000;
// Run-time sessions and stored messages per session are capped so a long run cannot grow without bound.
constexpr size_t maxCreatedSessions = 200;
// receiveMessage keeps to this by removing from the front of the list, so the oldest messages go
// first.
constexpr size_t maxMessagesPerSession = 1000;

// Forgets a session made at run time together with what it created.
void dropSession(FleetState& fleet, const std::string& sid) {
    // Slugs of the graph entities that belong to the session: its task, its executions and its
    // notes. They are gathered before the lists are thinned, because the records they are read
    // from are erased further down.
    std::set<std::string> slugs;
    for (const auto& entity : fleet.entities)
        if (text(entity, "type") == "task" && entity.value("attributes", json::object()).value("session_id", "") == sid)
            slugs.insert(text(entity, "slug"));
    // Approvals name an execution and not a session, so the execution ids are needed to find them.
    std::set<std::string> executions;
    for (const auto& entity : fleet.executions)
        if (text(entity, "session_id") == sid)
            executions.insert(text(entity, "id")), slugs.insert("execution:" + text(entity, "id"));
    // Rebuilds the list from the records to keep instead of erasing in the loop, which would shift
    // elements under the iteration. Pointers or references into a list, such as findBy gives, do
    // not survive this.
    auto erase = [](json& list, const std::function<bool(const json&)>& gone) {
        json kept = json::array();
        for (auto& record : list)
            if (!gone(record)) kept.push_back(std::move(record));
        list = std::move(kept);
    };
    // Has to run before the notes are erased on the next statement, or their entities and
    // relationships would stay behind.
    for (const auto& note : fleet.knowledge)
        if (text(note, "session_id") == sid) slugs.insert(text(note, "slug"));
    erase(fleet.knowledge, [&](const json& record) { return text(record, "session_id") == sid; });
    fleet.touched.erase(sid);
    erase(fleet.sessions, [&](const json& record) { return text(record, "id") == sid; });
    erase(fleet.executions, [&](const json& record) { return executions.count(text(record, "id")) > 0; });
    erase(fleet.approvals, [&](const json& record) { return executions.count(text(record, "execution_id")) > 0; });
    erase(fleet.entities, [&](const json& record) { return slugs.count(text(record, "slug")) > 0; });
    // One vanished end is enough to remove a relationship; otherwise an edge would point at an
    // entity that is gone.
    erase(fleet.relationships, [&](const json& record) {
        return slugs.count(text(record, "source")) > 0 || slugs.count(text(record, "target")) > 0;
    });
    for (auto* map : {&fleet.messages, &fleet.plans, &fleet.questions, &fleet.sessionActivity}) map->erase(sid);
}

// Adds the session and a task entity that mirrors it in the graph, announces both, then evicts the
// oldest run-time sessions beyond the cap. It does not store the message itself; receiveMessage
// does that for new and existing sessions alike.
std::string createSession(App& app, FleetState& fleet, const std::string& message) {
    auto id = newUuid(), now = isoNow();
    // At most 60 bytes, cut before a character rather than inside one.
    size_t cut = std::min<size_t>(60, message.size());
    while (cut > 0 && cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    // If a two-byte character fills bytes 59 and 60, the cut starts at 60, finds a continuation
    // byte there and steps back, giving a title of 59 bytes. A message shorter than 60 bytes is
    // kept whole.
    auto title = message.substr(0, cut);
    // Goes in front, so the stored order is newest first; listSessions falls back on that order
    // when timestamps are equal.
    fleet.sessions.insert(
        fleet.sessions.begin(),
        json{{"id", id}, {"title", title}, {"goal", message}, {"status", "planning"}, {"last_active_at", now}});
    // An id starting 3f2a9c1e gives the slug task:3f2a9c1e. The slug holds only part of the id, so
    // the full one is kept in attributes.session_id, which is what dropSession compares.
    fleet.entities.push_back({{"id", newUuid()},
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
    fleet.createdSessions.push_back(id);
    // The new session is last in the list, so it is not the one evicted: with 201 entries the
    // first goes and 200 remain. An id can outlive its session here, since deleteSession leaves
    // this list alone; dropSession then clears what is left of it.
    while (fleet.createdSessions.size() > maxCreatedSessions) {
        dropSession(fleet, fleet.createdSessions[0].get<std::string>());
        fleet.createdSessions.erase(fleet.createdSessions.begin());
    }
    return id;
}

// Takes the user's message into the session (a new one unless session_id names one); the session id.
Result<std::string> receiveMessage(App& app, FleetState& fleet, const json& body, const std::string& message) {
    std::string sid;
    // The caller has already checked that session_id is a string, so the get below cannot throw on
    // another type.
    if (body.contains("session_id")) {
        sid = body["session_id"].get<std::string>();
        // Refused before anything is written, so an unknown id leaves no message list behind.
        if (!findBy(fleet.sessions, "id", sid)) return fail(ErrorCode::NotFound, "no session " + sid);
    } else {
        sid = createSession(app, fleet, message);
    }
    auto& messages = fleet.messages;
    // Indexing a JSON object with a missing key inserts null, so the list is created before the
    // first push.
    if (!messages.contains(sid) || !messages[sid].is_array()) messages[sid] = json::array();
    // The new message is added before trimming: a session with 1000 messages grows to 1001, then
    // loses its first.
    messages[sid].push_back(
        {{"id", "msg_" + randomToken(9)}, {"role", "user"}, {"content", message}, {"created_at", isoNow()}});
    while (messages[sid].size() > maxMessagesPerSession) messages[sid].erase(messages[sid].begin());
    // Looked up only now, because createSession inserts into and may thin the session list, which
    // would invalidate an earlier pointer. The timestamp decides the place in listSessions.
    if (auto* session = findBy(fleet.sessions, "id", sid)) (*session)["last_active_at"] = isoNow();
    return sid;
}

// Validates the body, reserves a stream slot, stores the message and hands back a reply whose
// stream function does the talking. Errors can be returned as ordinary replies only up to that
// point; inside the stream there is just the sink.
Result<Reply> chat(Call& call) {
    auto& app = call.app;
    const auto& body = call.body;
    if (!body.contains("message") || !body["message"].is_string())
        return fail(ErrorCode::BadRequest, "message (text) is required");
    auto message = body["message"].get<std::string>();
    // Finds no character other than white space, which covers the empty string and a blank one.
    if (message.find_first_not_of(" \t\r\n") == std::string::npos)
        return fail(ErrorCode::BadRequest, "message is empty");
    if (message.size() > maxMessage) return fail(ErrorCode::BadRequest, "message is too long");
    if (body.contains("session_id") && !body["session_id"].is_string())
        return fail(ErrorCode::BadRequest, "session_id must be text");
    // Reserved before the message is stored, so a chat refused for lack of a slot creates no
    // session. The stream function captures the handle and so keeps it as long as it exists
    // itself.
    auto slot = app.longRequest(LongRequest::ChatStream);
    if (!slot->ok()) return fail(ErrorCode::Unavailable, "too many chat streams");

    bool fresh = !body.contains("session_id");
    auto sid = app.fleet().with([&](FleetState& fleet) { return receiveMessage(app, fleet, body, message); });
    if (!sid) return fail(std::move(sid).error());
    // Asked for only after the message was accepted, so a refused request does not get this far.
    auto script = app.control().takeChat();
    Reply reply;
    reply.contentType = "text/event-stream";
    reply.headers.emplace_back("Cache-Control", "no-cache");
    // Only the address and port are copied, as the stream function does not capture the call or
    // its request.
    Request peer;
    peer.remoteAddress = call.req.remoteAddress;
    peer.remotePort = call.req.remotePort;
    // The locals are captured by value because this runs after chat has returned; only app is held
    // by reference and must outlive the stream.
    reply.stream = [&app, sid = *sid, message, script, fresh, slot, peer](StreamSink& sink) {
        ChatRun run(app, sink, sid, peer);
        // A script takes the place of the whole turn, so neither the session event nor the finish
        // call below is made here.
        if (script) {
            playScript(run, *script);
            return;
        }
        // A new session has nothing to confirm or answer yet, so this is tried only when the
        // client named one. Confirmation comes first, and the first handler to return true ends
        // the turn.
        if (!fresh && (velisConfirm(run, message) || velisAnswer(run, message))) {
            run.finish(true, true);
            return;
        }
        run.sessionEvent();
        app.pause(200);
        // Tried in order until one takes the message: act, then ask. velisInform is the fallback
        // and runs only when both return false.
        if (!velisAct(run, message) && !velisAsk(run, message)) velisInform(run, message);
        run.finish(true, true);
    };
    return reply;
}

// Returns a copy, and an empty array when the session has no list. The contains test comes first
// so that reading does not insert a null entry.
json listOf(json& map, const std::string& sid) {
    return map.contains(sid) && map[sid].is_array() ? map[sid] : json::array();
}

Result<Reply> listSessions(Call& call) {
    return call.app.fleet().with([](FleetState& fleet) {
        // Sorts a copy, leaving the stored order as it was. Comparing the timestamps as text works
        // because ISO times of one format sort by time.
        json sessions = fleet.sessions;
        std::stable_sort(sessions.begin(), sessions.end(), [](const json& left, const json& right) {
            return text(left, "last_active_at") > text(right, "last_active_at");
        });
        return jsonReply({{"sessions", sessions}});
    });
}

// Runs fn(state, session) for the session the path names; 404 when there is none.
template <typename Fn>
Result<Reply> withSession(Call& call, Fn&& fn) {
    const auto& sid = call.param("id");
    // The return type is spelled out because the error and the result of fn are different types,
    // which deduction would reject. The session reference is meant for use inside fn only.
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        auto* session = findBy(fleet.sessions, "id", sid);
        if (!session) return fail(ErrorCode::NotFound, "no session " + sid);
        return fn(fleet, *session);
    });
}

Result<Reply> getSession(Call& call) {
    return withSession(call, [&](FleetState& fleet, json& session) -> Result<Reply> {
        return jsonReply({{"session", session}, {"messages", listOf(fleet.messages, call.param("id"))}});
    });
}

Result<Reply> deleteSession(Call& call) {
    return withSession(call, [&](FleetState& fleet, json& session) -> Result<Reply> {
        const auto& sid = call.param("id");
        // session refers to the element being erased, so nothing after this line may read it; the
        // id comes from the path instead.
        fleet.sessions.erase(std::find(fleet.sessions.begin(), fleet.sessions.end(), session));
        // Goes less far than dropSession: the task entity, executions, approvals and notes of the
        // session stay.
        for (auto* map : {&fleet.messages, &fleet.plans, &fleet.questions, &fleet.sessionActivity}) map->erase(sid);
        call.app.bus().publish("task.status", {{"session_id", sid}, {"status", "deleted"}}, sid);
        return jsonReply({{"deleted", sid}});
    });
}

Result<Reply> getPlan(Call& call) {
    return withSession(call, [&](FleetState& fleet, json&) -> Result<Reply> {
        return jsonReply({{"steps", listOf(fleet.plans, call.param("id"))}});
    });
}

Result<Reply> getQuestions(Call& call) {
    return withSession(call, [&](FleetState& fleet, json&) -> Result<Reply> {
        return jsonReply({{"questions", listOf(fleet.questions, call.param("id"))}});
    });
}

Result<Reply> answer(Call& call) {
    const auto& body = call.body;
    // The order matters: get is reached only once the field is known to exist and to be a string.
    if (!body.contains("answer") || !body["answer"].is_string() ||
        body["answer"].get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
        return fail(ErrorCode::BadRequest, "answer (text) is required");
    if (body["answer"].get<std::string>().size() > maxMessage) return fail(ErrorCode::BadRequest, "answer is too long");
    return call.app.fleet().with([&](FleetState& fleet) -> Result<Reply> {
        // No session lookup here; whatever error answerQuestion reports for the two ids goes to
        // the client unchanged.
        auto question =
            answerQuestion(call.app, fleet, call.param("id"), call.param("qid"), body["answer"].get<std::string>());
        if (!question) return fail(std::move(question).error());
        return jsonReply(*question);
    });
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// empty braces before a Body stand for a route without query parameters.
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
