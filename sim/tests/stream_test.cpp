// The live event stream and the chat stream, over real sockets.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"
#include "util.h"

using simtest::EventReader;
using simtest::json;
using simtest::Sim;

namespace {

// Follows the live event stream and the chat replies over real sockets, and checks them against
// the state the JSON API reports. An EventReader collects live events in the background, while
// chat posts a message and returns the events of the finished reply. Work that goes on after a
// reply, such as an approved execution, is polled for with waitForJson. Tests of live events first
// wait until their reader is subscribed and only then cause a change. Event ids grow throughout,
// which the tests use to check order, to count events and to replay missed ones.
const std::string streamPath = std::string("/api/v1/events/stream?token=") + Sim::token;

// Matches by prefix, so "plan." takes both "plan.proposed" and "plan.step.finished", and "text"
// also takes "text_delta". An event without a type counts as having an empty one.
std::vector<json> ofType(const std::vector<json>& events, const std::string& prefix) {
    std::vector<json> out;
    for (const auto& event : events)
        if (event.value("type", "").rfind(prefix, 0) == 0) out.push_back(event);
    return out;
}

// Polls until pred holds for the JSON at target, or about two seconds pass.
json waitForJson(Sim& sim, const std::string& target, const std::function<bool(const json&)>& pred) {
    json body;
    for (int round = 0; round < 200; ++round) {
        body = sim.getJson(target);
        if (pred(body)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The last body is returned even if the predicate never held, so callers have to check the
    // value they waited for again.
    return body;
}

TEST(EventStream, OneEventReachesTwoClientsWithIncreasingIds) {
    Sim sim;
    EventReader first(sim.port(), streamPath), second(sim.port(), streamPath);
    // Both readers must be subscribed before the event is sent, or one of them could miss it. The
    // wait gives up after about a second, and the expectations below then fail.
    for (int round = 0; round < 100 && sim.app().bus().subscriberCount() < 2; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One request emits both events and answers with their ids in the same order; the raw text is
    // later searched for the second one.
    auto ids = json::parse(sim.control("emit", {{"events",
                                                 {{{"type", "signal.raised"}, {"data", {{"id", "sig_x"}}}},
                                                  {{"type", "plan.proposed"}, {"correlation_id", "s1"}}}}})
                               ->body)["ids"];
    ASSERT_EQ(ids.size(), 2u);
    for (auto* reader : {&first, &second}) {
        auto events = reader->waitFor(2);
        ASSERT_EQ(events.size(), 2u) << reader->rawText();
        EXPECT_EQ(events[0]["type"], "signal.raised");
        EXPECT_EQ(events[0]["data"]["id"], "sig_x");
        EXPECT_EQ(events[1]["correlation_id"], "s1");
        EXPECT_LT(events[0]["id"].get<int>(), events[1]["id"].get<int>());
        auto raw = reader->rawText();
        EXPECT_NE(raw.find("text/event-stream"), std::string::npos);
        EXPECT_EQ(raw.find("event:"), std::string::npos);  // default message events only
        // The id must be on a line of its own in the stream, because that is where a client takes
        // the last event id from when it reconnects.
        EXPECT_NE(raw.find("id: " + ids[1].dump() + "\n"), std::string::npos);
    }
}

TEST(EventStream, IdsKeepGrowingAcrossResetAndReplayAfterLastEventId) {
    Sim sim;
    // The short form of emit, a single event without a list, still answers with a list of ids.
    auto first = json::parse(sim.control("emit", {{"type", "signal.raised"}})->body)["ids"][0].get<int>();
    sim.control("reset");
    auto second = json::parse(sim.control("emit", {{"type", "signal.resolved"}})->body)["ids"][0].get<int>();
    EXPECT_GT(second, first);
    // Connects only after both events were sent, so what it receives first is a replay of what
    // came after the given id.
    EventReader late(sim.port(), streamPath, std::to_string(first));
    // Ids go up by one, so the difference is the number of events to expect: from 10 to 14 there
    // are four, 11 to 14.
    auto events = late.waitFor(static_cast<size_t>(second - first));  // the reset's own events lie between the two
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["id"], second);
    for (const auto& event : events) EXPECT_GT(event["id"].get<int>(), first);
}

TEST(EventStream, ChangesMadeThroughTheApiAreAnnounced) {
    Sim sim;
    EventReader reader(sim.port(), streamPath);
    for (int round = 0; round < 100 && sim.app().bus().subscriberCount() < 1; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.post("/api/v1/signals/sig_1/ack");
    // The If-Match value is the version the change is based on, written as a number in quotes.
    sim.patch("/api/v1/checks/11111111-0000-4000-8000-000000000004", R"({"enabled":false})", "\"3\"");
    auto events = reader.waitFor(2);
    // Exactly two: each change is announced once, in the order the requests were made.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["type"], "signal.acknowledged");
    EXPECT_EQ(events[1]["type"], "entity.updated");
    EXPECT_EQ(events[1]["data"]["slug"], "check:nginx-http");
}

class Chat : public ::testing::Test {
protected:
    // Uses the simulator's own data instead of the smaller default of the test helper. Each test
    // gets a new Sim, so sessions and approvals start from the same seed.
    Sim sim{HALVO_SIM_DATA};

    // The client returns only when the reply's stream has ended, so the events are complete, from
    // "session" to "done". Without a session id the server starts a new conversation, whose id is
    // the data of the first event. The status is checked with EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    std::vector<json> chat(const std::string& message, const std::string& session = {}) {
        json body{{"message", message}};
        if (!session.empty()) body["session_id"] = session;
        auto reply = sim.post("/agent/chat", body.dump());
        EXPECT_EQ(reply->status, 200);
        return simtest::dataLines(reply->body);
    }
};

TEST_F(Chat, ARequestToActWaitsForApprovalThenRuns) {
    EventReader live(sim.port(), streamPath);
    for (int round = 0; round < 100 && sim.app().bus().subscriberCount() < 1; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the message is sent, as the baseline for counting the live events it causes.
    auto firstId = sim.app().bus().lastId();
    auto events = chat("restart service:nginx on host:web-01");
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front()["type"], "session");
    EXPECT_EQ(events.back()["type"], "done");
    auto session = events.front()["data"].get<std::string>();
    EXPECT_EQ(events.back()["data"]["session_id"], session);
    EXPECT_GT(ofType(events, "text_delta").size(), 3u);
    auto uses = ofType(events, "tool_use"), results = ofType(events, "tool_result");
    // Each tool call has to be followed by a result, so the two lists can be compared by position.
    ASSERT_EQ(uses.size(), results.size());
    EXPECT_EQ(uses[0]["data"]["name"], "get_entity");
    EXPECT_EQ(results[0]["data"]["result"]["slug"], "service:nginx");

    std::smatch match;
    auto approvalText = results.back()["data"]["result"].get<std::string>();
    // The execution's id is found only in this text, as 36 hex digits and dashes. The same id is
    // used below to decide the approval.
    ASSERT_TRUE(std::regex_search(approvalText, match, std::regex(R"(Execution ([0-9a-f-]{36}) requires approval)")));
    EXPECT_EQ(approvalText.find("DESTRUCTIVE"), std::string::npos);
    auto execId = match[1].str();
    EXPECT_EQ(sim.getJson("/api/v1/executions/" + execId)["status"], "pending_approval");
    EXPECT_EQ(sim.getJson("/agent/sessions/" + session + "/plan")["steps"].size(), 3u);

    ASSERT_EQ(sim.post("/api/v1/approvals/" + execId + "/decision", R"({"decision":"approve"})")->status, 200);
    // The decision is answered before the action has finished, so the execution is polled until it
    // is completed.
    auto exec = waitForJson(sim, "/api/v1/executions/" + execId,
                            [](const json& execution) { return execution["status"] == "completed"; });
    EXPECT_EQ(exec["status"], "completed");
    EXPECT_FALSE(exec["result"]["output"].get<std::string>().empty());
    // The newest session comes first in the list, which makes entry 0 the one this test started;
    // its id is checked below.
    auto done = waitForJson(sim, "/agent/sessions",
                            [&](const json& sessions) { return sessions["sessions"][0]["status"] == "done"; });
    EXPECT_EQ(done["sessions"][0]["id"], session);
    EXPECT_EQ(done["sessions"][0]["outcome"], "success");

    // The difference in ids is the number of events sent since the baseline. With 20 before and 45
    // now, the reader waits for 25.
    auto all = live.waitFor(sim.app().bus().lastId() - firstId);
    std::vector<std::string> types;
    for (const auto& event : all) types.push_back(event["type"]);
    // Checks only that each kind occurred, since other events may lie between them; the order is
    // checked through the ids.
    for (auto expected :
         {"goal.set", "plan.proposed", "entity.touched", "approval.requested", "execution.created",
          "execution.approved", "execution.started", "execution.completed", "plan.step.finished", "task.status"})
        EXPECT_NE(std::find(types.begin(), types.end(), expected), types.end()) << expected;
    for (size_t round = 1; round < all.size(); ++round)
        EXPECT_LT(all[round - 1]["id"].get<int>(), all[round]["id"].get<int>());
    // Plan events carry the session as their correlation id, so a client can tell which
    // conversation a step belongs to.
    for (const auto& event : ofType(all, "plan.")) EXPECT_EQ(event["correlation_id"], session);

    // What the task did: the entities it touched, and the note Velis wrote about it.
    auto activity = sim.getJson("/api/v1/activity/session/" + session);
    EXPECT_EQ(activity["total_executions"], 1);
    EXPECT_EQ(activity["by_status"]["completed"], 1);
    EXPECT_NE(std::find(activity["entities_touched"].begin(), activity["entities_touched"].end(), "service:nginx"),
              activity["entities_touched"].end());
    ASSERT_EQ(activity["knowledge_created"].size(), 1u);
    auto notes = sim.getJson("/api/v1/knowledge/recent?source=velis-agent")["items"];
    EXPECT_EQ(notes[0]["title"], activity["knowledge_created"][0]);

    // The stored conversation holds the user's message and the reply with its tool calls.
    auto messages = sim.getJson("/agent/sessions/" + session)["messages"];
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0]["role"], "user");
    // A call and its result are stored as separate entries, so two calls make four.
    EXPECT_EQ(messages[1]["content"]["tool_calls"].size(), 2 * uses.size());
}

TEST_F(Chat, DestructiveActionsSaySoAndICommitsThem) {
    auto events = chat("reboot host:web-01");
    auto session = events.front()["data"].get<std::string>();
    // The last result is the one that asks for approval; the calls before it only gather
    // information.
    auto result = ofType(events, "tool_result").back()["data"]["result"].get<std::string>();
    EXPECT_NE(result.find("DESTRUCTIVE"), std::string::npos);
    // Sent in the same session, so that it is taken as consent to the action waiting there and not
    // as a new request.
    auto confirm = chat("I confirm", session);
    EXPECT_EQ(confirm.front()["data"], session);
    auto sessions = waitForJson(sim, "/agent/sessions",
                                [&](const json& sessions) { return sessions["sessions"][0]["status"] == "done"; });
    EXPECT_EQ(sessions["sessions"][0]["outcome"], "success");
}

TEST_F(Chat, ALapsedApprovalIsNotRunAndEndsTheTask) {
    auto events = chat("reboot host:web-01");
    auto session = events.front()["data"].get<std::string>();
    // Changes the approval in place while with gives access to the fleet, and returns a copy,
    // because the lambda returns by value. The copy can then be read without that access.
    auto approval = sim.app().fleet().with([](sim::FleetState& fleet) {
        auto& approval = fleet.approvals[0];
        approval["expires_at"] = sim::isoTime(sim::Clock::now() - std::chrono::minutes(1));
        return approval;
    });
    // Makes sure that the first approval is the one this chat created, and that no seeded one was
    // changed by mistake.
    ASSERT_EQ(approval["session_id"], session);
    std::string execId = approval["execution_id"];
    // Confirmed before the periodic sweep has lapsed it.
    std::string reply;
    // The reply arrives in small pieces and the phrase may be split between two of them, so they
    // are joined before searching.
    for (const auto& event : ofType(chat("I confirm", session), "text_delta"))
        reply += event["data"].get<std::string>();
    EXPECT_NE(reply.find("could not run"), std::string::npos) << reply;
    // Confirming too late must not run the action: the execution ends as revoked, and the task as
    // a failure.
    EXPECT_EQ(sim.getJson("/api/v1/executions/" + execId)["status"], "revoked");
    auto latest = sim.getJson("/agent/sessions")["sessions"][0];
    EXPECT_EQ(latest["status"], "done");
    EXPECT_EQ(latest["outcome"], "failure");
}

TEST_F(Chat, DenyingEndsTheTaskAsAFailure) {
    auto events = chat("restart service:nginx");
    auto session = events.front()["data"].get<std::string>();
    // The newest approval comes first, so a limit of 1 is enough to find the one just made; the
    // session id confirms it.
    auto approvals = sim.getJson("/api/v1/approvals?limit=1")["items"];
    ASSERT_EQ(approvals[0]["session_id"], session);
    ASSERT_EQ(
        sim.post("/api/v1/approvals/" + approvals[0]["id"].get<std::string>() + "/decision", R"({"decision":"deny"})")
            ->status,
        200);
    // Read once without polling: the task must already have ended when the decision is answered.
    auto latest = sim.getJson("/agent/sessions")["sessions"][0];
    EXPECT_EQ(latest["status"], "done");
    EXPECT_EQ(latest["outcome"], "failure");
    auto plan = sim.getJson("/agent/sessions/" + session + "/plan")["steps"];
    // The step that would have run the action is marked as skipped, so the plan does not show it
    // as still to come.
    EXPECT_EQ(plan[1]["status"], "skipped");
}

TEST_F(Chat, AQuestionWaitsForItsAnswer) {
    auto events = chat("clean up old snapshots on pool:tank");
    auto session = events.front()["data"].get<std::string>();
    auto questions = sim.getJson("/agent/sessions/" + session + "/questions")["questions"];
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0]["status"], "open");
    EXPECT_EQ(questions[0]["context"]["options"].size(), 3u);
    // A session that waits for an answer has its own status, different from one that is done.
    EXPECT_EQ(sim.getJson("/agent/sessions")["sessions"][0]["status"], "awaiting_input");

    auto qid = questions[0]["id"].get<std::string>();
    auto answered = sim.post("/agent/sessions/" + session + "/questions/" + qid + "/answer",
                             R"({"answer":"Keep the last 7 days"})");
    ASSERT_EQ(answered->status, 200);
    EXPECT_EQ(json::parse(answered->body)["status"], "answered");
    // A question can be answered once; a second answer is refused as a conflict and does not
    // replace the first.
    EXPECT_EQ(sim.post("/agent/sessions/" + session + "/questions/" + qid + "/answer", R"({"answer":"again"})")->status,
              409);

    // Velis goes on: an appended step and a destructive execution that waits for approval, told in a stored message.
    auto plan = waitForJson(sim, "/agent/sessions/" + session + "/plan",
                            [](const json& plan) { return plan["steps"].size() == 3; });
    ASSERT_EQ(plan["steps"].size(), 3u);
    auto execId = plan["steps"][2]["execution_id"].get<std::string>();
    EXPECT_EQ(sim.getJson("/api/v1/executions/" + execId)["risk_class"], "destructive");
    auto last = sim.getJson("/agent/sessions/" + session)["messages"].back();
    // Searches the dumped content, which works whether the message is stored as text or as an
    // object with tool calls.
    EXPECT_NE(last["content"].dump().find(execId + " requires approval"), std::string::npos);
}

TEST_F(Chat, InformationalRequestsUseTheMatchingTools) {
    // Each wording has to lead to one particular tool. Some overlap, such as the four that name
    // host:web-01 or host:hv-01, so the verb or topic has to decide and not the entity.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"how healthy is the fleet?", "get_health_summary"},
        {"show me the containers", "list_lxcs"},
        {"list services", "list_entities"},
        {"search runbooks for nginx", "search_knowledge"},
        {"blast radius of host:hv-01", "get_blast_radius"},
        {"what changed on host:web-01", "get_change_history"},
        {"fleet snapshot please", "get_state_snapshot"},
        {"cpu of host:web-01", "query_metrics"},
        {"tell me about host:web-01", "get_entity"},
    };
    for (const auto& [message, tool] : cases) {
        SCOPED_TRACE(message);
        // No session is passed on, so each message starts its own conversation and earlier ones
        // cannot influence it.
        auto events = chat(message);
        auto uses = ofType(events, "tool_use");
        ASSERT_EQ(uses.size(), 1u);
        EXPECT_EQ(uses[0]["data"]["name"], tool);
        auto result = ofType(events, "tool_result")[0]["data"]["result"];
        // A single entity comes back as an object; the other tools must return a list with at
        // least one entry.
        EXPECT_TRUE(tool == "get_entity" ? result.is_object() : result.is_array() && !result.empty()) << result.dump();
        EXPECT_EQ(events.back()["type"], "done");
    }
}

TEST_F(Chat, CardVariantsComeAsRendererDataAnErrorAnEmptyListAndNullData) {
    auto events = chat("show the card variants of host:hv-01");
    auto uses = ofType(events, "tool_use"), results = ofType(events, "tool_result");
    ASSERT_EQ(uses.size(), 4u);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(uses[0]["data"]["name"], "describe_impact");
    // The tool's name says nothing about how to draw this result, so the result names its renderer
    // and puts the rows under "data".
    const auto& routed = results[0]["data"]["result"];
    EXPECT_EQ(routed["__renderer"], "blast_radius");
    ASSERT_TRUE(routed["data"].is_array() && !routed["data"].empty());
    EXPECT_TRUE(routed["data"][0].contains("slug") && routed["data"][0].contains("depth"));
    // A failed call carries an error in place of a result, so a reader has to look for both.
    EXPECT_EQ(results[1]["data"]["error"], "entity not found: host:hv-01-gone");
    // An empty list is a valid result and must arrive as one, not as null or as an error.
    EXPECT_EQ(results[2]["data"]["result"], json::array());
    EXPECT_EQ(uses[3]["data"]["name"], "get_state_snapshot");
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(results[3]["data"]["result"], (json{{"data", nullptr}}));
}

TEST_F(Chat, AQueuedScriptIsPlayedAsGiven) {
    // The entries are of three kinds: typed events go into the reply, a raw line is written as it
    // stands even though it is not JSON, and a live entry goes to the event stream instead. That
    // is why six entries give only four parsed events besides the first and the last.
    sim.control("chat", {{"events",
                          {{{"type", "text_delta"}, {"data", "Hello "}},
                           {{"raw", "data: {not json"}},
                           {{"live", {{"type", "task.status"}, {"correlation_id", "{session}"}}}},
                           {{"type", "tool_use"},
                            {"data", {{"id", "t1"}, {"name", "get_entity"}, {"args", json::object()}}},
                            {"delay_ms", 20}},
                           {{"type", "tool_result"}, {"data", {{"id", "t1"}, {"error", "boom"}}}},
                           {{"type", "error"}, {"data", "agent hiccup"}}}}});
    auto reply = sim.post("/agent/chat", R"({"message":"anything"})");
    auto events = simtest::dataLines(reply->body);
    ASSERT_EQ(events.size(), 6u) << reply->body;  // session, 4 written, done; the raw line is not JSON
    EXPECT_EQ(events[0]["type"], "session");
    EXPECT_EQ(events[1]["data"], "Hello ");
    EXPECT_NE(reply->body.find("data: {not json\n"), std::string::npos);
    // The reply still ends normally after the scripted error, so a client can rely on the last
    // event.
    EXPECT_EQ(events.back()["type"], "done");
    auto session = events[0]["data"].get<std::string>();
    auto stored = sim.getJson("/agent/sessions/" + session)["messages"].back()["content"];
    EXPECT_EQ(stored["text"], "Hello ");
    // One entry for the call and one for its result, which holds the error.
    EXPECT_EQ(stored["tool_calls"].size(), 2u);
    // The next message gets Velis again.
    EXPECT_EQ(
        ofType(simtest::dataLines(sim.post("/agent/chat", R"({"message":"list services"})")->body), "tool_use").size(),
        1u);
}

TEST_F(Chat, AScriptCanProposeGatedActions) {
    // Each execute entry goes through the same approval as a real request and is reported as a
    // tool result. The third names an entity that does not exist.
    sim.control("chat", {{"events",
                          {{{"execute", {{"target", "service:nginx"}, {"verb", "restart"}}}},
                           {{"execute", {{"target", "host:web-01"}, {"verb", "reboot"}, {"destructive", true}}}},
                           {{"execute", {{"target", "host:nowhere"}}}}}}});
    auto events = chat("anything");
    auto results = ofType(events, "tool_result");
    ASSERT_EQ(results.size(), 3u);
    std::smatch match;
    auto gated = results[0]["data"]["result"].get<std::string>();
    // Anchored at the start, so the text must begin with the execution's id, and the verb has to
    // follow the colon.
    ASSERT_TRUE(
        std::regex_search(gated, match, std::regex(R"(^Execution ([0-9a-f-]{36}) requires approval: restart)")));
    EXPECT_EQ(sim.getJson("/api/v1/executions/" + match[1].str())["status"], "pending_approval");
    EXPECT_NE(results[1]["data"]["result"].get<std::string>().find("requires approval: DESTRUCTIVE action reboot"),
              std::string::npos);
    // The unknown target fails only its own entry; the two before it still get their approvals.
    EXPECT_EQ(results[2]["data"]["error"], "entity not found: host:nowhere");
}

TEST_F(Chat, ABenchmarkReplyHasTheSizeAndPiecesAskedFor) {
    // Eleven pieces cannot be cut from ten bytes without an empty one, so the request is refused.
    EXPECT_EQ(sim.control("chat/markdown", {{"bytes", 10}, {"deltas", 11}})->status, 400);
    // Both numbers are needed; there is no default for the pieces.
    EXPECT_EQ(sim.control("chat/markdown", {{"bytes", 5000}})->status, 400);
    ASSERT_EQ(sim.control("chat/markdown", {{"bytes", 5000}, {"deltas", 500}})->status, 200);
    auto events = chat("anything");
    auto deltas = ofType(events, "text_delta");
    // The refused requests must not have queued anything, or this chat would play that instead.
    // The reply comes in exactly 500 pieces, on average 5000 / 500 = 10 bytes each.
    ASSERT_EQ(deltas.size(), 500u);
    std::string text;
    for (const auto& delta : deltas) text += delta["data"].get<std::string>();
    EXPECT_EQ(text.size(), 5000u);
    // Checks for one sample each of a heading, both kinds of list, a code block, a table and a
    // quote, so that the benchmark covers different kinds of markdown.
    for (auto block : {"## Section 1", "- memory", "1. Inspect", "```sh", "| Host | CPU | State |", "> Checked"})
        EXPECT_NE(text.find(block), std::string::npos) << block;
    // The prefix also matches the deltas, so the last match is taken: it must hold the whole text
    // at once, equal to the joined pieces.
    EXPECT_EQ(ofType(events, "text").back()["data"], text);
}

TEST_F(Chat, StreamsDoNotBlockOtherRequests) {
    // Requests to this path now stay open without an answer until the fault is cleared.
    sim.control("fault", {{"path", "/api/v1/ontology"}, {"mode", "hang"}});
    std::vector<std::thread> held;
    // Each request needs its own thread, because get does not return while the fault holds it.
    for (int round = 0; round < 8; ++round) held.emplace_back([&] { sim.get("/api/v1/ontology"); });
    std::vector<std::unique_ptr<EventReader>> readers;
    for (int round = 0; round < 20; ++round) readers.push_back(std::make_unique<EventReader>(sim.port(), streamPath));
    // Checks that the server really holds all eight before the ordinary request is made; otherwise
    // it could succeed just by arriving early.
    for (int round = 0; round < 100 && sim.app().openLongRequests(sim::LongRequest::Held) < 8; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // With a small fixed pool this request would wait behind the held ones until they are released.
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);
    // Still eight, so the answer above did not come after a held request had been let go.
    EXPECT_EQ(sim.app().openLongRequests(sim::LongRequest::Held), 8);
    sim.control("faults/clear");
    // Joining has to come after the fault is cleared, because until then the threads are stuck in
    // their requests. It cannot be left out either: destroying a thread that is still joinable
    // ends the program.
    for (auto& waiter : held) waiter.join();
}

}  // namespace
