#pragma once

#include <functional>
#include <string>

#include "app.h"

namespace sim {

// One streamed reply of Velis: writes the chat stream's data lines and keeps what it said, to store it at the end.
// If the client goes away the run goes on (the agent keeps working), it just stops writing.
class ChatRun {
public:
    // peer: the request's peer address, to cut the connection in an outage as a server that goes away would.
    ChatRun(App& app, StreamSink& sink, std::string sessionId, Request peer = {})
        : app_(app), sink_(sink), session_(std::move(sessionId)), peer_(std::move(peer)) {}

    const std::string& session() const { return session_; }
    void write(const json& event);
    void writeRaw(const std::string& line);
    void sessionEvent() { write({{"type", "session"}, {"data", session_}}); }
    // Sends text as text_delta pieces of a few words at a human pace.
    void say(const std::string& text);
    // A tool call: tool_use, a pause, then tool_result with what fn returns (fn gets the fleet's state under its
    // lock; it may set error instead).
    json tool(const std::string& name, json args, const std::function<json(FleetState&, std::string& error)>& fn);
    void recordToolCall(const json& use, const json& result);
    void live(const std::string& type, json data);
    // Stores the assistant message and, unless the script sent its own, sends done. Velis's own replies end with
    // the whole text once more, so a client that missed a piece still shows it right.
    void finish(bool sendDone = true, bool sendText = false);
    // Keeps text that was written by other means as part of the stored reply.
    void noteText(const std::string& text, bool replace);
    void pause(int ms) { app_.pause(ms); }
    App& app() { return app_; }

private:
    // False once the client has gone or the connection was cut.
    bool sending(std::string_view text);

    App& app_;
    StreamSink& sink_;
    std::string session_;
    Request peer_;
    std::string text_;
    json calls_ = json::array();
    bool gone_ = false;
    bool finished_ = false;
};

// The roads Velis can take for one message; each returns true when it handled the message.
bool velisAct(ChatRun& run, const std::string& message);
bool velisAsk(ChatRun& run, const std::string& message);
bool velisConfirm(ChatRun& run, const std::string& message);
bool velisAnswer(ChatRun& run, const std::string& message);
void velisInform(ChatRun& run, const std::string& message);
void playScript(ChatRun& run, json script);

// Session bookkeeping shared by the roads.
void setTaskStatus(App& app, FleetState& fleet, const std::string& sessionId, const std::string& status,
                   const std::string& outcome = {}, const std::string& summary = {});
void storeAssistant(FleetState& fleet, const std::string& sessionId, const std::string& text,
                    json toolCalls = json::array());
std::string createGatedExecution(App& app, FleetState& fleet, const std::string& sessionId, const json& target,
                                 const std::string& verb, const std::string& command, bool destructive);
void proposeSteps(App& app, FleetState& fleet, const std::string& sessionId,
                  const std::vector<std::pair<std::string, std::string>>& steps, const std::string& targetSlug,
                  bool appended);
// The session's plan steps (made empty when there are none).
json& planOf(FleetState& fleet, const std::string& sessionId);
// step lies inside the state, so the caller holds it.
void setStep(App& app, const std::string& sessionId, json& step, const std::string& status,
             const std::string& execId = {});
std::string toolCallId();

}  // namespace sim
