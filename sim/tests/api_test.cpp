// The REST API over real sockets, against the small fleet in fixtures/fleet.
#include <gtest/gtest.h>

#include "harness.h"
#include "util.h"

using simtest::json;
using simtest::Sim;

namespace {

// GoogleTest builds a new fixture object for each test, so every TEST_F here starts with its own
// simulator and may change state without affecting the next test.
class Api : public ::testing::Test {
protected:
    Sim sim;
};

// These ids must match the records in the fixture fleet. The execution is the one waiting for a
// decision on approval apr_1.
const std::string nginxId = "11111111-0000-4000-8000-000000000002";
const std::string webId = "11111111-0000-4000-8000-000000000001";
const std::string execId = "22222222-0000-4000-8000-000000000001";
const std::string session = "44444444-0000-4000-8000-000000000001";

// Checks only that the list sits under the right key and has the expected length. The counts are
// tied to the fixtures, so adding a record there usually means changing numbers here.
TEST_F(Api, EveryReadEndpointAnswersWithItsEnvelope) {
    struct Case {
        std::string target, key;
        size_t count;  // expected length of the list under key
    };
    const std::vector<Case> cases{
        {"/agent/sessions", "sessions", 1},
        {"/agent/sessions/" + session, "messages", 2},
        {"/agent/sessions/" + session + "/plan", "steps", 1},
        {"/agent/sessions/" + session + "/questions", "questions", 1},
        {"/api/v1/entities?type=service&limit=200", "items", 2},
        {"/api/v1/entities?domain=compute&limit=200", "items", 2},
        {"/api/v1/entities/host%3Aweb-01/blast-radius", "items", 4},
        {"/api/v1/ontology", "entity_types", 6},
        {"/api/v1/metrics?entity_id=" + webId + "&rollup=auto", "items", 1},
        {"/api/v1/events?entity_id=" + nginxId + "&limit=50", "items", 2},
        {"/api/v1/checks?target=service%3Anginx&limit=50", "items", 1},
        {"/api/v1/signals?limit=200", "items", 4},
        {"/api/v1/signals?entity_id=" + nginxId + "&limit=50", "items", 1},
        {"/api/v1/approvals?limit=200", "items", 3},
        {"/api/v1/executions?target=" + nginxId + "&limit=50", "items", 2},
        {"/api/v1/activity/recent?limit=50", "items", 3},
        {"/api/v1/agent-activity?entity_id=" + nginxId + "&limit=50", "items", 1},
        {"/api/v1/audit?entity_id=" + nginxId + "&limit=50", "items", 1},
        {"/api/v1/knowledge/search?q=restart+nginx&limit=50", "items", 1},
        {"/api/v1/knowledge/" + nginxId, "items", 1},
        {"/api/v1/learning/timeline", "items", 2},
        {"/api/v1/learning/trend", "items", 2},
        {"/api/v1/patterns", "items", 1},
        {"/api/v1/skills", "items", 2},
    };
    // A missing key ends the whole test, because ASSERT returns from the function, while a wrong
    // length is reported and the loop goes on. The trace names the target that failed.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.target);
        auto body = sim.getJson(testCase.target);
        ASSERT_TRUE(body.contains(testCase.key)) << body.dump();
        EXPECT_EQ(body[testCase.key].size(), testCase.count);
    }
}

// Covers single records and values the server works out from several records, such as counts,
// digests and search snippets.
TEST_F(Api, RecordsAndDerivedReplies) {
    auto summary = sim.getJson("/api/v1/dashboard/summary");
    // Three approvals are seeded, but one is already decided and one has expired, so only apr_1 is
    // pending.
    EXPECT_EQ(summary["approvals_pending"], 1);
    // The fixture has four signals, yet these counts add up to three: the resolved one is left
    // out. The parentheses around the json value keep the preprocessor from splitting the macro's
    // arguments at its commas.
    EXPECT_EQ(summary["signals_by_severity"], (json{{"critical", 1}, {"warning", 1}, {"info", 1}}));
    EXPECT_EQ(summary["health"], (json{{"healthy", 2}, {"degraded", 2}, {"down", 1}, {"unknown", 0}}));
    EXPECT_EQ(summary["entities_by_type"]["service"], 2);

    EXPECT_EQ(sim.getJson("/api/v1/entities/service%3Anginx")["id"], nginxId);
    EXPECT_EQ(sim.getJson("/api/v1/executions/" + execId)["status"], "pending_approval");
    EXPECT_EQ(sim.getJson("/api/v1/activity/session/" + session)["total_executions"], 1);

    auto digest = sim.getJson("/api/v1/knowledge/recent");
    EXPECT_EQ(digest["stats"]["total"], 2);
    EXPECT_EQ(digest["stats"]["by_kind"]["runbook"], 1);
    // The source filter narrows the statistics as well as the items: the total falls from 2 to 1,
    // and the remaining note does not count towards the last seven days.
    auto agentOnly = sim.getJson("/api/v1/knowledge/recent?source=velis-agent");
    EXPECT_EQ(agentOnly["stats"]["total"], 1);
    EXPECT_EQ(agentOnly["items"][0]["slug"], "note:dns");
    EXPECT_EQ(agentOnly["stats"]["last_7d"], 0);

    // The search reply carries its own markup, so the matched word must arrive already wrapped in
    // bold tags.
    auto hit = sim.getJson("/api/v1/knowledge/search?q=restart&limit=50")["items"][0];
    EXPECT_EQ(hit["type"], "runbook");
    EXPECT_NE(hit["snippet"].get<std::string>().find("<b>restart</b>"), std::string::npos);
    // Swapping the last digit of the nginx id for 5 gives the id of the runbook document. The
    // expected text is exactly twelve characters long, matching the substr.
    EXPECT_EQ(
        sim.getJson("/api/v1/knowledge/content/" + nginxId.substr(0, 35) + "5")["content"].get<std::string>().substr(
            0, 12),
        "# Restarting");

    // Seed timestamps are moved to the present: the newest lies within a day of now.
    auto seen =
        sim::parseIsoTime(sim.getJson("/api/v1/signals?limit=1")["items"][0]["last_seen_at"].get<std::string>());
    // Must stop here on a failed parse, since the next line dereferences the optional. The
    // absolute difference allows a time on either side of now.
    ASSERT_TRUE(seen);
    EXPECT_LT(std::chrono::abs(sim::Clock::now() - *seen), std::chrono::hours(24));
}

// Shows that limit, type, root, depth and include really change the reply and are not merely
// accepted.
TEST_F(Api, QueryParametersAreHonoured) {
    EXPECT_EQ(sim.getJson("/api/v1/signals?limit=2")["items"].size(), 2u);
    EXPECT_EQ(sim.getJson("/api/v1/entities?type=lxc&limit=1")["items"][0]["slug"], "lxc:dns-01");

    // The same root is given first as a slug and then as an id, and both must find the same five
    // nodes. The health map appears only when include=status is asked for.
    auto graph = sim.getJson("/api/v1/graph?root=service%3Anginx&depth=1&include=status");
    EXPECT_EQ(graph["nodes"].size(), 5u);  // nginx, web-01, wiki, its check and its document
    EXPECT_EQ(graph["health"][nginxId], "degraded");
    auto byId = sim.getJson("/api/v1/graph?root=" + nginxId + "&depth=1");
    EXPECT_EQ(byId["nodes"].size(), 5u);
    EXPECT_FALSE(byId.contains("health"));
    auto deep = sim.getJson("/api/v1/graph?root=service%3Awiki&depth=2");
    EXPECT_EQ(deep["nodes"].size(), 5u);  // wiki, nginx, then web-01, the check and the document
    // Without a root the reply covers more than any one neighbourhood tested above: 8 nodes
    // against 5.
    EXPECT_EQ(sim.getJson("/api/v1/graph?depth=3&include=status")["nodes"].size(), 8u);

    // Collecting the depths in a map makes the comparison independent of the order of items. The
    // start entity counts at depth 0, and wiki is at 2 because it is reached through nginx.
    auto radius = sim.getJson("/api/v1/entities/host%3Aweb-01/blast-radius")["items"];
    std::map<std::string, int> depthOf;
    for (const auto& item : radius) depthOf[item["entity"]["slug"]] = item["depth"];
    EXPECT_EQ(depthOf, (std::map<std::string, int>{
                           {"host:web-01", 0}, {"service:nginx", 1}, {"lxc:dns-01", 1}, {"service:wiki", 2}}));
}

// The path has to be split at slashes before its segments are decoded. Decoding first would turn
// %2F into a separator and the entity with a slash in its slug could not be reached.
TEST_F(Api, PathsAreDecodedPerSegment) {
    EXPECT_EQ(sim.getJson("/api/v1/entities/document%3Anotes%2Fa%20b")["name"], "A note with a slash");
    // Nothing depends on this entity, so its blast radius holds only itself.
    EXPECT_EQ(sim.getJson("/api/v1/entities/document%3Anotes%2Fa%20b/blast-radius")["items"].size(), 1u);
    // Unencoded, the slash splits the path and so names no entity.
    EXPECT_EQ(sim.get("/api/v1/entities/document:notes/a%20b")->status, 404);
    // A cut-off escape or one with non-hex digits is a malformed request and gives 400, not the
    // 404 of a well-formed path that names nothing.
    EXPECT_EQ(sim.get("/api/v1/entities/host%3")->status, 400);
    EXPECT_EQ(sim.get("/api/v1/entities/host%zzweb")->status, 400);
    EXPECT_EQ(sim.get("/api/v1/knowledge/search?q=%E2%82")->status, 200);  // a lone UTF-8 piece is still valid encoding
    EXPECT_EQ(sim.get("/api/v1/knowledge/search?q=%G1")->status, 400);
}

// All cases share one simulator and reuse records such as sig_1 and apr_1. That works only because
// every request is refused and must leave the state as it was.
TEST_F(Api, RefusesWhatTheContractDoesNotAllow) {
    struct Case {
        std::string method, target, body;
        int status;
    };
    // The statuses separate the kinds of refusal: 400 for a malformed or unknown parameter or
    // body, 404 for a record or path that does not exist, 409 for a record whose state rules the
    // action out, and 405 for a known path with the wrong method. Resolve needs a JSON body even
    // if it is just an empty object, while ack accepts none. A mute time must be a valid timestamp
    // and also lie in the future.
    const std::vector<Case> cases{
        {"GET", "/api/v1/entities/host%3Anope", "", 404},
        {"GET", "/api/v1/executions/00000000-0000-4000-8000-000000000000", "", 404},
        {"GET", "/agent/sessions/nope", "", 404},
        {"GET", "/agent/sessions/nope/plan", "", 404},
        {"GET", "/api/v1/knowledge/content/nope", "", 404},
        {"GET", "/api/v1/activity/session/nope", "", 404},
        {"GET", "/api/v1/nothing-here", "", 404},
        {"GET", "/api/v1/entities?limit=200", "", 400},  // neither type nor domain
        {"GET", "/api/v1/entities?type=host&domain=compute&limit=200", "", 400},
        {"GET", "/api/v1/entities?type=host&limit=0", "", 400},
        {"GET", "/api/v1/entities?type=host&limit=ten", "", 400},
        {"GET", "/api/v1/signals?limit=200&limit=100", "", 400},
        {"GET", "/api/v1/signals?limit=200&state=open", "", 400},  // unknown parameter
        {"GET", "/api/v1/graph?depth=2&include=everything", "", 400},
        {"GET", "/api/v1/graph?root=host%3Anope", "", 404},
        {"GET", "/api/v1/metrics?rollup=auto", "", 400},
        {"GET", "/api/v1/knowledge/search?q=&limit=50", "", 400},
        {"POST", "/api/v1/signals/sig_1/ack", "{}", 400},  // ack takes no body
        {"POST", "/api/v1/signals/sig_1/resolve", "", 400},
        {"POST", "/api/v1/signals/sig_1/resolve", "{\"why\":1}", 400},
        {"POST", "/api/v1/signals/sig_1/mute", "{\"mute_until\":\"tomorrow\"}", 400},
        {"POST", "/api/v1/signals/sig_1/mute", "{\"mute_until\":\"2020-01-01T00:00:00.000Z\"}", 400},
        {"POST", "/api/v1/signals/nope/resolve", "{}", 404},
        {"POST", "/api/v1/signals/sig_3/resolve", "{}", 409},  // already resolved
        {"POST", "/api/v1/signals/sig_2/ack", "", 409},        // already acknowledged
        {"POST", "/api/v1/approvals/apr_1/decision", "{\"decision\":\"maybe\"}", 400},
        {"POST", "/api/v1/approvals/apr_1/decision", "{\"decision\":\"approve\"", 400},
        {"POST", "/api/v1/approvals/apr_2/decision", "{\"decision\":\"approve\"}", 409},
        {"POST", "/api/v1/approvals/nope/decision", "{\"decision\":\"deny\"}", 404},
        {"POST", "/api/v1/executions/22222222-0000-4000-8000-000000000002/cancel", "", 409},
        {"POST", "/agent/chat", "{\"message\":\"\"}", 400},
        {"POST", "/agent/chat", "{\"message\":\"hi\",\"session_id\":\"nope\"}", 404},
        {"POST", "/agent/chat", "{\"text\":\"hi\"}", 400},
        {"POST", "/agent/chat", "[\"hi\"]", 400},
        {"POST", "/agent/sessions/" + session + "/questions/q_1/answer", "{}", 400},
        {"POST", "/agent/sessions/" + session + "/questions/q_9/answer", "{\"answer\":\"now\"}", 404},
        {"DELETE", "/api/v1/signals?limit=200", "", 405},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.method + " " + testCase.target + " " + testCase.body);
        // Any method other than GET or DELETE is sent as POST, so a case with a further method
        // needs a new branch here.
        auto reply = testCase.method == "GET"      ? sim.get(testCase.target)
                     : testCase.method == "DELETE" ? sim.del(testCase.target)
                                                   : sim.post(testCase.target, testCase.body);
        // The result is empty when no response arrived, and reading its status would then be
        // invalid.
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, testCase.status) << reply->body;
        // With exceptions turned off, a body that is not JSON parses to a discarded value, for
        // which contains is false. The case then fails normally instead of throwing out of the
        // loop.
        EXPECT_TRUE(json::parse(reply->body, nullptr, false).contains("error")) << reply->body;
    }
}

// Both the dashboard API and the agent API must refuse a request without the token.
TEST_F(Api, BearerTokenIsRequired) {
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary", false)->status, 401);
    EXPECT_EQ(sim.get("/agent/sessions", false)->status, 401);
    EXPECT_EQ(sim.post("/agent/chat", R"({"message":"hi"})", false)->status, 401);
    httplib::Client client("127.0.0.1", sim.port());
    // The third value is the real token with one character added, which catches a check that
    // compares only the beginning.
    for (const std::string& bad : std::vector<std::string>{
             "Bearer wrong", "Basic dGVzdA==", std::string("Bearer ") + Sim::token + "x", "Bearer "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(client.Get("/api/v1/dashboard/summary", {{"Authorization", bad}})->status, 401);
    }
    // The scheme name is case-insensitive in HTTP, so a lowercase "bearer" must be accepted.
    EXPECT_EQ(client.Get("/api/v1/dashboard/summary", {{"Authorization", std::string("bearer ") + Sim::token}})->status,
              200);
    // The stream takes its token from the query only.
    EXPECT_EQ(sim.get("/api/v1/events/stream")->status, 401);
    EXPECT_EQ(client.Get("/api/v1/events/stream?token=wrong")->status, 401);
}

// Walks one check through its versions. An update must carry the entity tag of the version it was
// based on, so a client with old data cannot overwrite a newer change.
TEST_F(Api, CheckUpdatesUseOptimisticConcurrency) {
    const std::string path = "/api/v1/checks/11111111-0000-4000-8000-000000000004";
    // The seeded check is at version 3. A matching tag lets the change through, raises the version
    // to 4 and returns the new tag for the next update.
    auto ok = sim.patch(path, R"({"enabled":false})", "\"3\"");
    ASSERT_EQ(ok->status, 200);
    auto updated = json::parse(ok->body);
    EXPECT_EQ(updated["version"], 4);
    EXPECT_EQ(updated["enabled"], false);
    EXPECT_EQ(ok->get_header_value("ETag"), "\"4\"");

    // Repeating the old tag gives 412 along with the current version and record, so the caller can
    // retry without another read. The check must still be disabled, as the stale change was not
    // applied.
    auto stale = sim.patch(path, R"({"enabled":true})", "\"3\"");
    EXPECT_EQ(stale->status, 412);
    EXPECT_EQ(json::parse(stale->body)["version"], 4);
    EXPECT_EQ(json::parse(stale->body)["check"]["enabled"], false);

    EXPECT_EQ(sim.patch(path, R"({"enabled":true})", "")->status, 428);
    EXPECT_EQ(sim.patch(path, R"({"enabled":true})", "4")->status, 400);  // not an entity tag
    // The tag is right in these two, so the body alone is refused: once for a wrong type, once for
    // a field that may not be changed here.
    EXPECT_EQ(sim.patch(path, R"({"enabled":"yes"})", "\"4\"")->status, 400);
    EXPECT_EQ(sim.patch(path, R"({"enabled":true,"kind":"tcp"})", "\"4\"")->status, 400);
    EXPECT_EQ(sim.patch("/api/v1/checks/nope", R"({"enabled":true})", "\"4\"")->status, 404);
    // Succeeds with the same tag 4, which proves that none of the refused updates above raised the
    // version.
    EXPECT_EQ(sim.patch(path, R"({"enabled":true})", "\"4\"")->status, 200);
}

// Takes one signal from acknowledged through muted to resolved. The order matters: a resolved
// signal refuses further actions with 409, so resolving has to come last.
TEST_F(Api, SignalActionsChangeState) {
    auto acked = sim.post("/api/v1/signals/sig_1/ack");
    ASSERT_EQ(acked->status, 200);
    EXPECT_EQ(json::parse(acked->body)["state"], "acknowledged");
    // The end time is computed from the current clock because a mute time in the past is refused.
    auto muted = sim.post("/api/v1/signals/sig_1/mute",
                          json{{"mute_until", sim::isoTime(sim::Clock::now() + std::chrono::hours(1), true)}}.dump());
    ASSERT_EQ(muted->status, 200);
    EXPECT_EQ(json::parse(muted->body)["state"], "muted");
    auto resolved = sim.post("/api/v1/signals/sig_1/resolve", "{}");
    ASSERT_EQ(resolved->status, 200);
    EXPECT_EQ(json::parse(resolved->body)["state"], "resolved");
    // sig_1 was the only unresolved critical signal, so the count drops from 1 to 0.
    EXPECT_EQ(sim.getJson("/api/v1/dashboard/summary")["signals_by_severity"]["critical"], 0);
}

// The decision route finds the approval by its own id or by that of its execution. Either way the
// approval, the execution and the pending count must change together.
TEST_F(Api, DecisionAcceptsApprovalOrExecutionIdAndRunsTheExecution) {
    auto denied = sim.post("/api/v1/approvals/" + execId + "/decision", R"({"decision":"deny"})");
    ASSERT_EQ(denied->status, 200) << denied->body;
    EXPECT_EQ(sim.getJson("/api/v1/executions/" + execId)["status"], "denied");
    EXPECT_EQ(sim.getJson("/api/v1/approvals?limit=1")["items"][0]["status"], "denied");
    EXPECT_EQ(sim.getJson("/api/v1/dashboard/summary")["approvals_pending"], 0);

    // Puts the seeded data back so that the approval just denied is pending again and can be
    // approved.
    sim.control("reset");
    ASSERT_EQ(sim.post("/api/v1/approvals/apr_1/decision", R"({"decision":"approve"})")->status, 200);
    json exec;
    // The execution runs on after the reply to the approval, so its status is polled: up to 200
    // tries with 10 ms between them, about two seconds plus request time. If it never completes,
    // the check after the loop fails with the last status seen.
    for (int attempt = 0; attempt < 200; ++attempt) {
        exec = sim.getJson("/api/v1/executions/" + execId);
        if (exec["status"] == "completed") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(exec["status"], "completed");
    EXPECT_FALSE(exec["result"]["output"].get<std::string>().empty());
    EXPECT_GT(exec["duration_ms"].get<int>(), 0);
}

// Cancelling an execution that waits for approval must also settle the approval, or it would stay
// in the pending count. A second cancel finds the execution finished and gets 409.
TEST_F(Api, CancelStopsAWaitingExecution) {
    auto reply = sim.post("/api/v1/executions/" + execId + "/cancel");
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(json::parse(reply->body)["status"], "cancelled");
    EXPECT_EQ(sim.getJson("/api/v1/dashboard/summary")["approvals_pending"], 0);
    EXPECT_EQ(sim.post("/api/v1/executions/" + execId + "/cancel")->status, 409);
}

// Needs no action from the client: time limits in the seeded data that have already passed must
// show in the first replies. The indexes rely on the order in which the lists are returned.
TEST_F(Api, ExpiredApprovalsLapseAndMutesEnd) {
    auto approvals = sim.getJson("/api/v1/approvals?limit=200")["items"];
    EXPECT_EQ(approvals[2]["status"], "expired");
    // The lapse carries over to the execution behind the approval, which becomes revoked and can
    // no longer be approved.
    EXPECT_EQ(sim.getJson("/api/v1/executions/22222222-0000-4000-8000-000000000003")["status"], "revoked");
    EXPECT_EQ(sim.post("/api/v1/approvals/apr_3/decision", R"({"decision":"approve"})")->status, 409);
    // The mute on this signal has run out, so it is reported as raised again.
    EXPECT_EQ(sim.getJson("/api/v1/signals?limit=200")["items"][3]["state"], "raised");
}

// The fixture holds a single session, so the list must be empty afterwards and the deleted id must
// give 404.
TEST_F(Api, SessionsCanBeDeleted) {
    ASSERT_EQ(sim.del("/agent/sessions/" + session)->status, 200);
    EXPECT_EQ(sim.getJson("/agent/sessions")["sessions"].size(), 0u);
    EXPECT_EQ(sim.get("/agent/sessions/" + session)->status, 404);
}

// An origin that is not allowed still gets its reply, only without the header that lets a browser
// hand it to the page. A preflight from such an origin is refused outright.
TEST_F(Api, CrossOriginOnlyForAllowedOrigins) {
    httplib::Client client("127.0.0.1", sim.port());
    httplib::Headers allowed{{"Origin", "halvo://app"}, {"Authorization", std::string("Bearer ") + Sim::token}};
    auto reply = client.Get("/api/v1/dashboard/summary", allowed);
    EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), "halvo://app");
    auto other = client.Get("/api/v1/dashboard/summary", {{"Origin", "http://evil.example"},
                                                          {"Authorization", std::string("Bearer ") + Sim::token}});
    EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));

    // A browser sends a preflight without credentials, so it has to be answered without a token.
    // If-Match and PATCH must both be listed, or a browser would block the check updates.
    auto preflight =
        client.Options("/api/v1/checks/x", {{"Origin", "halvo://app"}, {"Access-Control-Request-Method", "PATCH"}});
    EXPECT_EQ(preflight->status, 204);
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("If-Match"), std::string::npos);
    EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
    EXPECT_EQ(client.Options("/api/v1/checks/x", {{"Origin", "http://evil.example"}})->status, 403);
}

// Uses plain TEST because it starts a simulator with its own arguments. The flag does not add to
// the default: once it is given, the built-in origin gets no header.
TEST(ApiOrigins, FlagReplacesTheDefault) {
    // The path is joined by the compiler from two adjacent literals, so the macro must expand to a
    // string literal.
    Sim sim(HALVO_SIM_FIXTURES "/fleet", {"--allow-origin", "http://localhost:5173"});
    httplib::Client client("127.0.0.1", sim.port());
    auto auth = std::string("Bearer ") + Sim::token;
    EXPECT_EQ(client.Get("/api/v1/ontology", {{"Origin", "http://localhost:5173"}, {"Authorization", auth}})
                  ->get_header_value("Access-Control-Allow-Origin"),
              "http://localhost:5173");
    EXPECT_FALSE(client.Get("/api/v1/ontology", {{"Origin", "halvo://app"}, {"Authorization", auth}})
                     ->has_header("Access-Control-Allow-Origin"));
}

// Runs against the demo data, not the fixtures, and therefore uses loose bounds and a few known
// slugs instead of exact counts.
TEST(ApiData, TheDemoFleetLoadsCompletely) {
    Sim sim(HALVO_SIM_DATA);
    // Each line of the load report becomes a failure of its own, so one run shows all the loading
    // problems.
    for (const auto& line : sim.app().fleet().loadReport()) ADD_FAILURE() << line;
    auto summary = sim.getJson("/api/v1/dashboard/summary");
    EXPECT_GT(summary["entities_by_type"].size(), 5u);
    EXPECT_EQ(sim.getJson("/api/v1/entities/host%3Aweb-01")["slug"], "host:web-01");
    EXPECT_EQ(sim.getJson("/api/v1/entities/service%3Anginx")["slug"], "service:nginx");
}

// Missing or broken data files must not keep the simulator from starting. What can be read is
// served, the rest appears as empty lists, and the problems go into the load report.
TEST(ApiData, StartsWithWhateverSubsetExists) {
    Sim sim(HALVO_SIM_FIXTURES "/partial");
    EXPECT_EQ(sim.getJson("/api/v1/entities?type=host&limit=200")["items"].size(), 1u);
    EXPECT_EQ(sim.getJson("/api/v1/signals?limit=200")["items"].size(), 0u);
    EXPECT_EQ(sim.getJson("/agent/sessions")["sessions"].size(), 0u);
    EXPECT_FALSE(sim.app().fleet().loadReport().empty());  // the missing and the broken files are reported
}

}  // namespace
