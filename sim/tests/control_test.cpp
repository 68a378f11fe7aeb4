// The control interface that end-to-end tests use.
#include <gtest/gtest.h>

#include <set>

#include "api/operations.h"
#include "control/weather.h"
#include "harness.h"

using simtest::json;
using simtest::Sim;

namespace {

// Drives the simulator's control calls and checks over HTTP what a client then sees. GoogleTest
// builds a new fixture for each test, so a test has its own server, and no fault, override or
// changed record reaches the next one. The usual path is a control call that sets up a behaviour,
// plain requests that meet it, and a clear or reset that takes it away. Where HTTP shows too
// little, tests go to sim.app() for event ids or fleet records. Timing tests run the slow request
// on a second thread and must join it before leaving.
class Control : public ::testing::Test {
protected:
    Sim sim;
};

TEST_F(Control, FaultsMakeAnEndpointFail) {
    // With times set to 1 the first matching request uses the fault up, so the second get reaches
    // the real endpoint again.
    sim.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"status", 503}, {"times", 1}});
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 503);
    EXPECT_EQ(sim.get("/api/v1/dashboard/summary")->status, 200);  // only once

    // The path is compared without the query: this fault also catches the request with ?limit=200.
    sim.control("fault", {{"path", "/api/v1/signals"}, {"mode", "non_json"}});
    auto html = sim.get("/api/v1/signals?limit=200");
    EXPECT_EQ(html->status, 200);
    // The last argument turns exceptions off, so text that is no JSON gives a discarded value to
    // test for instead of a throw.
    EXPECT_TRUE(json::parse(html->body, nullptr, false).is_discarded());

    // The star matches any rest of the path, here sessions, and method limits the fault to GET. A
    // body given as an object arrives as JSON text.
    sim.control("fault", {{"path", "/agent/*"}, {"method", "GET"}, {"status", 500}, {"body", {{"detail", "x"}}}});
    auto reply = sim.get("/agent/sessions");
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(json::parse(reply->body)["detail"], "x");
    EXPECT_EQ(sim.post("/agent/chat", R"({"message":"list services"})")->status, 200);  // other methods pass

    sim.control("faults/clear");
    EXPECT_EQ(sim.get("/agent/sessions")->status, 200);
    EXPECT_EQ(sim.get("/api/v1/signals?limit=200")->status, 200);
}

TEST_F(Control, HangHoldsTheRequestUntilCleared) {
    sim.control("fault", {{"path", "/api/v1/approvals"}, {"mode", "hang"}});
    std::atomic<int> status{0};
    // The get blocks while the server holds it, so it needs its own thread. The harness client
    // gives up reading after 10 seconds and then has no reply to dereference, so the clear must
    // come well before that.
    std::thread waiter([&] { status = sim.get("/api/v1/approvals?limit=200")->status; });
    // Gives the request time to arrive and be held. If the clear ran first, the get would meet no
    // fault and be answered as usual.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(status, 0);
    sim.control("faults/clear");
    waiter.join();
    // A released request is answered with 503; it does not go on to its normal reply.
    EXPECT_EQ(status, 503);
}

TEST_F(Control, DelayAnswersAsUsualOnlyLater) {
    sim.control("fault", {{"path", "/api/v1/ontology"}, {"mode", "delay"}, {"delay_ms", 1500}, {"times", 1}});
    std::atomic<int> slow{0};
    std::string body;
    std::thread waiter([&] {
        auto reply = sim.get("/api/v1/ontology");
        // The body is stored before the status, and the main thread reads it only after the join,
        // so the plain string needs no lock.
        body = reply->body;
        slow = reply->status;
    });
    // The first request must take the single-use fault before the next one is sent, or the delay
    // would fall on the main thread's get.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The delay was for one request: the next is answered while the first still waits.
    EXPECT_EQ(sim.get("/api/v1/ontology")->status, 200);
    // About 200 ms have passed of the 1500 ms delay, so the first reply cannot be there yet.
    EXPECT_EQ(slow, 0);
    waiter.join();
    EXPECT_EQ(slow, 200);
    EXPECT_TRUE(json::parse(body).contains("entity_types"));
}

TEST_F(Control, RaisingACheckVersionMakesTheOldOneStale) {
    const std::string path = "/api/v1/checks/11111111-0000-4000-8000-000000000004";
    // Without a version the check goes up by one, here from 3 to 4. The patch below still names 3
    // in If-Match, quotes included as an entity tag needs them, and gets 412.
    auto raised = sim.control("check", {{"slug", "check:nginx-http"}});
    EXPECT_EQ(json::parse(raised->body)["version"], 4);
    EXPECT_EQ(sim.patch(path, R"({"enabled":false})", "\"3\"")->status, 412);
    // The same check can be named by id, and a given version is set as it stands; a patch that
    // names 9 then goes through.
    sim.control("check", {{"id", "11111111-0000-4000-8000-000000000004"}, {"version", 9}});
    EXPECT_EQ(sim.patch(path, R"({"enabled":false})", "\"9\"")->status, 200);

    // Version 2 lies below the 9 set above and is refused. A slug that matches no check gives 404,
    // a call that names no check 400.
    EXPECT_EQ(sim.control("check", {{"slug", "check:nginx-http"}, {"version", 2}})->status, 400);
    EXPECT_EQ(sim.control("check", {{"slug", "check:nope"}})->status, 404);
    EXPECT_EQ(sim.control("check", json::object())->status, 400);
}

TEST_F(Control, MisbehavingRepliesForClientsToSurvive) {
    sim.control("fault",
                {{"path", "/api/v1/dashboard/summary"}, {"mode", "redirect"}, {"location", "http://x.test/y"}});
    // httplib follows no redirect unless told to, so the 302 itself is seen and nothing tries to
    // reach the location.
    auto moved = sim.get("/api/v1/dashboard/summary");
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), "http://x.test/y");

    // A gzip member of 3 MiB of zeros, checked by inflating it.
    sim.control("fault", {{"path", "/api/v1/signals"}, {"mode", "gzip"}, {"inflated_mib", 3}});
    // A plain client without a token: the faults below answer it all the same.
    httplib::Client client("127.0.0.1", sim.port());
    auto inflated = client.Get("/api/v1/signals");
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->get_header_value("Content-Encoding"), "gzip");
    // httplib has inflated the body by now, while the header still names the encoding. 3 << 20 is
    // 3,145,728 bytes.
    EXPECT_EQ(inflated->body, std::string(3 << 20, '\0'));

    // An endless body: the client decides when it has had enough.
    sim.control("fault", {{"path", "/api/v1/approvals"}, {"mode", "endless"}});
    // Counts the bytes across calls of the receiver. Once the sum reaches 8 << 20, or 8,388,608,
    // the receiver returns false and httplib cancels the transfer.
    size_t received = 0;
    auto endless =
        client.Get("/api/v1/approvals", [&](const char*, size_t bytes) { return (received += bytes) < (8 << 20); });
    // A cancelled transfer counts as a failed request, so the result is empty although megabytes
    // arrived.
    EXPECT_FALSE(endless);
    EXPECT_GE(received, size_t(8 << 20));

    // A drip: one byte per interval.
    sim.control("fault", {{"path", "/agent/sessions"}, {"mode", "drip"}, {"interval_ms", 100}, {"body", "abc"}});
    auto started = std::chrono::steady_clock::now();
    auto dripped = sim.get("/agent/sessions");
    EXPECT_EQ(dripped->body, "abc");
    // Three bytes at 100 ms each make at least 300 ms. Only a lower bound is checked, so a slow
    // machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    EXPECT_EQ(sim.control("fault", {{"path", "/x"}, {"mode", "redirect"}})->status, 400) << "no location";
}

TEST_F(Control, ReleaseFeedFollowsTheTag) {
    // Fetches anew on each call, so every check below sees the feed as it is after the last
    // control call. It sends no token.
    auto feed = [&] {
        return json::parse(
            sim.get("/api/v1/repos/mirel/halvo/releases?draft=false&pre-release=false&limit=1", false)->body);
    };
    EXPECT_EQ(feed()[0]["tag_name"], "v0.1.0");
    // The tag is served exactly as given, doubled v and all.
    sim.control("release", {{"tag", "vv0.3.0"}});
    EXPECT_EQ(feed()[0]["tag_name"], "vv0.3.0");
    // A null tag means no release at all: the feed is an empty list and not an error.
    sim.control("release", {{"tag", nullptr}});
    EXPECT_EQ(feed(), json::array());
    sim.control("reset");
    EXPECT_EQ(feed()[0]["tag_name"], "v0.1.0");
}

TEST_F(Control, SummaryOverrideAndReset) {
    // Only the named fields are overridden. The severity object is replaced as a whole, so other
    // severities vanish, while fields such as health keep coming from the simulator.
    sim.control("summary", {{"approvals_pending", 7}, {"signals_by_severity", {{"critical", 2}}}});
    auto summary = sim.getJson("/api/v1/dashboard/summary");
    EXPECT_EQ(summary["approvals_pending"], 7);
    EXPECT_EQ(summary["signals_by_severity"], (json{{"critical", 2}}));
    EXPECT_TRUE(summary.contains("health"));

    // This changes the signal itself, so the reset has to restore the records as well as drop the
    // overrides.
    sim.post("/api/v1/signals/sig_1/resolve", "{}");
    sim.control("reset");
    summary = sim.getJson("/api/v1/dashboard/summary");
    EXPECT_EQ(summary["approvals_pending"], 1);
    EXPECT_EQ(summary["signals_by_severity"]["critical"], 1);
}

TEST_F(Control, RequestsAreRecordedWithoutTokens) {
    // The harness has already polled the summary while waiting for the server; without this clear
    // those requests would add to the count of four.
    sim.control("requests/clear");
    sim.post("/api/v1/signals/sig_1/resolve", "{}");
    sim.get("/api/v1/signals?limit=200", false);
    // This token is not valid, so the request is refused instead of leaving an open stream that
    // get would wait on.
    sim.get("/api/v1/events/stream?token=stream-secret", false);
    sim.post("/api/v1/auth/oidc-token", R"({"grant_type":"refresh_token","refresh_token":"refresh-secret"})", false);
    // Entries come in the order sent: log[0] is the resolve, log[3] the token refresh.
    auto log = json::parse(sim.control("requests")->body);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["body"], "{}");
    EXPECT_EQ(log[0]["content_type"], "application/json");
    EXPECT_EQ(log[0]["auth"], "valid");
    EXPECT_EQ(log[1]["query"], "limit=200");
    EXPECT_EQ(log[1]["auth"], "none");
    EXPECT_EQ(log[2]["query"], "token=[redacted]");
    EXPECT_EQ(log[2]["auth"], "invalid");
    EXPECT_EQ(log[3]["body"], R"({"grant_type":"refresh_token","refresh_token":"[redacted]"})");
    // Searches the whole log as text, so a secret fails the test in whatever field it turns up,
    // including the valid token sent with the first request.
    for (auto secret : {Sim::token, "stream-secret", "refresh-secret"})
        EXPECT_EQ(log.dump().find(secret), std::string::npos) << secret;
}

TEST_F(Control, WeatherChangesSomethingAndAnnouncesIt) {
    auto before = sim.app().bus().lastId();
    // Only the sum over five steps is checked; a single step need not publish an event.
    for (int round = 0; round < 5; ++round) sim.control("weather");
    EXPECT_GT(sim.app().bus().lastId(), before);
}

TEST_F(Control, WeatherKeepsWhatItClosedBounded) {
    auto& app = sim.app();
    // rfind with position 0 can match only at the start, so this is a prefix test. It tells
    // records made by the weather from those of the fixtures.
    auto made = [](const json& record, const char* prefix) { return record.value("id", "").rfind(prefix, 0) == 0; };
    // Old records are dropped along the way, so the ids are collected over all rounds; the final
    // lists alone would not show how many were made.
    std::set<std::string> raised, requested;
    for (int round = 0; round < 3000; ++round) {
        sim::weatherStep(app);
        app.fleet().with([&](sim::FleetState& fleet) {
            for (const auto& sig : fleet.signals)
                if (made(sig, "sig_w")) raised.insert(sig["id"]);
            // The ids are gathered first and decided afterwards, so that decide does not change
            // approvals while the loop is still walking them.
            std::vector<std::string> pending;
            for (const auto& approval : fleet.approvals)
                if (made(approval, "apr_w") && approval["status"] == "pending") pending.push_back(approval["id"]);
            for (const auto& id : pending) EXPECT_TRUE(sim::decide(app, fleet, id, "deny"));
            requested.insert(pending.begin(), pending.end());
        });
    }
    // Guards against an empty success: more than 200 must have been made for the limits of 80 and
    // 60 below to show that old ones were removed.
    ASSERT_GT(raised.size(), 200u);
    ASSERT_GT(requested.size(), 200u);
    app.fleet().with([&](sim::FleetState& fleet) {
        auto count = [&](const json& list, const char* prefix) {
            return std::count_if(list.begin(), list.end(), [&](const json& record) { return made(record, prefix); });
        };
        EXPECT_LE(count(fleet.signals, "sig_w"), 30 + 50);    // open ones and the newest closed ones
        EXPECT_LE(count(fleet.approvals, "apr_w"), 50 + 10);  // the newest closed ones and those still pending
        // Counted without a prefix, so any execution from the fixtures takes up part of the 60
        // too.
        EXPECT_LE(fleet.executions.size(), 50u + 10u);
    });
}

TEST_F(Control, GraphsCanBeGeneratedOrGivenEdgesToNowhere) {
    ASSERT_EQ(sim.control("graph", {{"generate", {{"nodes", 300}, {"edges", 600}}}})->status, 200);
    auto big = sim.getJson("/api/v1/graph?include=status");
    ASSERT_EQ(big["nodes"].size(), 300u);
    EXPECT_EQ(big["edges"].size(), 600u);
    // Collects the slugs so that both ends of each generated edge can be checked against a real
    // node.
    std::set<std::string> slugs;
    for (const auto& bytes : big["nodes"]) slugs.insert(bytes["slug"].get<std::string>());
    for (const auto& edge : big["edges"])
        EXPECT_TRUE(slugs.count(edge["source"]) && slugs.count(edge["target"])) << edge;
    EXPECT_EQ(sim.getJson("/api/v1/graph?include=status"), big);  // the same graph every time
    EXPECT_FALSE(big.contains("truncated"));
    // 2500 nodes exceed what one reply carries: it stops at 2000 and says so with truncated, a key
    // that the smaller graph's reply did not have.
    sim.control("graph", {{"generate", {{"nodes", 2500}}}});
    auto cut = sim.getJson("/api/v1/graph");
    EXPECT_EQ(cut["nodes"].size(), 2000u);
    EXPECT_EQ(cut["truncated"], true);

    json nowhere = {{"source", "host:web-01"}, {"target", "host:gone"}, {"type", "runs_on"}};
    // This call has no generate, so the fleet's own graph is back, with the extra edge appended
    // last even though host:gone has no node.
    sim.control("graph", {{"extra_edges", json::array({nowhere})}});
    auto fleet = sim.getJson("/api/v1/graph?root=host:web-01&depth=1");
    EXPECT_EQ(fleet["edges"].back(), nowhere);
    EXPECT_LT(fleet["nodes"].size(), 300u);

    // In turn: a node count of zero, an edge whose source is a number and which has no target, and
    // an unknown setting inside generate.
    for (json bad : {json{{"generate", {{"nodes", 0}}}}, json{{"extra_edges", json::array({{{"source", 1}}})}},
                     json{{"generate", {{"rows", 3}}}}})
        EXPECT_EQ(sim.control("graph", bad)->status, 400) << bad;
    // A call without settings drops the extra edge again.
    sim.control("graph");
    for (const auto& edge : sim.getJson("/api/v1/graph?root=host:web-01&depth=1")["edges"]) EXPECT_NE(edge, nowhere);
}

TEST_F(Control, HealthChangesAreMadeAndAnnounced) {
    simtest::EventReader events(sim.port(), "/api/v1/events/stream?token=" + std::string(Sim::token));
    // An event sent before the reader has subscribed would be missed, so this waits for the
    // subscription, for about one second at most.
    for (int round = 0; round < 100 && sim.app().bus().subscriberCount() < 1; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim.control("health", {{"slug", "host:web-01"}, {"health", "down"}})->status, 200);
    EXPECT_EQ(sim.getJson("/api/v1/entities/host:web-01")["health"], "down");
    auto seen = events.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["type"], "health.changed");
    // The event carries the old value as well as the new one, so the fixture entity has to start
    // out healthy.
    EXPECT_EQ(seen[0]["data"], (json{{"slug", "host:web-01"}, {"from", "healthy"}, {"to", "down"}}));
    EXPECT_EQ(sim.control("health", {{"slug", "host:nope"}, {"health", "down"}})->status, 404);
    EXPECT_EQ(sim.control("health", {{"slug", "host:web-01"}, {"health", "on fire"}})->status, 400);
}

TEST_F(Control, RaiseAddsASignalOrFiresItAgain) {
    auto first =
        json::parse(sim.control("raise", {{"id", "sig_t"}, {"severity", "critical"}, {"target", "host:web-01"}})->body);
    EXPECT_EQ(first["state"], "raised");
    EXPECT_EQ(first["occurrence_count"], 1);
    // The call gave only a slug as target; the entity id was looked up from it.
    EXPECT_FALSE(first.value("entity_id", "").empty());
    sim.post("/api/v1/signals/sig_t/resolve", "{}");
    // Only the id is given this time. The resolved signal goes back to raised, its count rises
    // from 1 to 2 and it keeps its severity.
    auto again = json::parse(sim.control("raise", {{"id", "sig_t"}})->body);
    EXPECT_EQ(again["state"], "raised");
    EXPECT_EQ(again["occurrence_count"], 2);
    EXPECT_EQ(again["severity"], "critical");
    auto list = sim.getJson("/api/v1/signals?limit=200")["items"];
    // The signal comes first in the list, and the count below shows that raising it again made no
    // second record.
    EXPECT_EQ(list[0]["id"], "sig_t");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const json& record) { return record["id"] == "sig_t"; }), 1);
}

TEST_F(Control, StormSendsItsEventsAtTheRateAndEndsWithAReset) {
    auto before = sim.app().bus().lastId();
    auto reply = json::parse(sim.control("storm", {{"rate", 500}, {"seconds", 1}, {"signals", 4}})->body);
    // Rate times seconds: 500 a second for 1 second.
    EXPECT_EQ(reply["events"], 500);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim.app().bus().lastId() < before + 500 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Leaves time for surplus events to show up, so that the equality below also catches a storm
    // that sends too many.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim.app().bus().lastId(), before + 500);
    int occurrences = 0;
    auto list = sim.getJson("/api/v1/signals?limit=200");
    for (const auto& sig : list["items"])
        if (sig["id"].get<std::string>().rfind("sig_storm_", 0) == 0) occurrences += sig["occurrence_count"].get<int>();
    // The events are spread over the storm's signals, so only the sum of their occurrence counts
    // has to be 500.
    EXPECT_EQ(occurrences, 500);

    sim.control("storm", {{"rate", 1000}, {"seconds", 10}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Stops the storm after about a tenth of its 10 seconds' first second. Had it gone on at 1000
    // a second, the 200 ms wait would add some 200 ids, far above the 10 allowed.
    sim.control("reset");
    auto stopped = sim.app().bus().lastId();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(sim.app().bus().lastId(), stopped + 10);  // at most the beat that was under way
}

TEST_F(Control, LearningListsAreReplacedUntilAReset) {
    json oneDay = json::array({{{"day", "2026-12-01"}, {"successes", 2}, {"failures", 1}}});
    // An empty list is a replacement too: skills come back empty, while patterns, which the call
    // does not name, stay filled.
    ASSERT_EQ(sim.control("learning", {{"trend", oneDay}, {"skills", json::array()}})->status, 200);
    EXPECT_EQ(sim.getJson("/api/v1/learning/trend")["items"], oneDay);
    EXPECT_EQ(sim.getJson("/api/v1/skills")["items"], json::array());
    EXPECT_FALSE(sim.getJson("/api/v1/patterns")["items"].empty());
    // Entries must be objects; a list of plain numbers is refused.
    EXPECT_EQ(sim.control("learning", {{"trend", {1, 2}}})->status, 400);
    sim.control("reset");
    EXPECT_NE(sim.getJson("/api/v1/learning/trend")["items"], oneDay);
}

TEST_F(Control, AddedKnowledgeIsFoundWithItsOwnSnippet) {
    // The word zebra has to be absent from the fixtures, since the search below expects exactly
    // one hit.
    json hostile{{"slug", "doc:hostile"},
                 {"title", "Hostile zebra note"},
                 {"kind", "note"},
                 {"source", "velis-agent"},
                 {"agent_authored", true},
                 {"snippet", "<a href=\"javascript:alert(1)\"><b>zebra</b></a><img src=x onerror=alert(1)>"}};
    ASSERT_EQ(sim.control("knowledge", {{"items", {hostile}}})->status, 200);
    auto found = sim.getJson("/api/v1/knowledge/search?q=zebra")["items"];
    ASSERT_EQ(found.size(), 1u);
    // The snippet comes back character for character, with its markup neither escaped nor removed,
    // so a client's own handling can be tried on it.
    EXPECT_EQ(found[0]["snippet"], hostile["snippet"]);
    EXPECT_EQ(sim.getJson("/api/v1/knowledge/recent?source=velis-agent")["items"][0]["slug"], "doc:hostile");
    EXPECT_EQ(sim.control("knowledge", {{"items", {{{"title", "no slug"}}}}})->status, 400);
    sim.control("reset");
    EXPECT_TRUE(sim.getJson("/api/v1/knowledge/search?q=zebra")["items"].empty());
}

TEST_F(Control, BadControlCallsAreRefused) {
    // Each call breaks one rule: a needed setting is absent, a value is out of range or of the
    // wrong kind, or a key is unknown. Add a line here when a control call gains a setting.
    EXPECT_EQ(sim.control("raise", {{"severity", "warning"}})->status, 400);
    EXPECT_EQ(sim.control("raise", {{"id", "x"}, {"severity", "loud"}})->status, 400);
    EXPECT_EQ(sim.control("storm", {{"rate", 0}, {"seconds", 1}})->status, 400);
    EXPECT_EQ(sim.control("storm", {{"rate", 10}})->status, 400);
    EXPECT_EQ(sim.control("emit", {{"data", {}}})->status, 400);
    EXPECT_EQ(sim.control("fault", {{"mode", "hang"}})->status, 400);
    EXPECT_EQ(sim.control("fault", {{"path", "/x"}, {"mode", "explode"}})->status, 400);
    EXPECT_EQ(sim.control("fault", {{"path", "/x"}, {"mode", "delay"}})->status, 400);
    // A delay is accepted only with the mode that uses it, so a mistaken mix is reported instead
    // of ignored.
    EXPECT_EQ(sim.control("fault", {{"path", "/x"}, {"mode", "status"}, {"delay_ms", 10}})->status, 400);
    EXPECT_EQ(sim.control("chat", {{"events", "nope"}})->status, 400);
    EXPECT_EQ(sim.control("summary", {{"everything", 1}})->status, 400);
    EXPECT_EQ(sim.control("nothing")->status, 404);
}

TEST(ControlOff, IsNotThereWithoutTheFlag) {
    // Built by hand: the harness always turns control on.
    auto parsed = sim::parseOptions({"--listen", "127.0.0.1:0", "--token", "t", "--data", HALVO_SIM_FIXTURES "/fleet"});
    // std::get throws if the options did not parse, so a mistake in the list above ends the test
    // here.
    sim::App app(std::get<sim::Options>(parsed));
    // Handled directly in the app, with no socket or running server. The 404 makes the control
    // path look like one that does not exist.
    auto reply = app.handle(sim::makeRequest("POST", "/__control/reset", {}, "{}"));
    EXPECT_EQ(reply.status, 404);
    auto fault = app.handle(sim::makeRequest("POST", "/__control/fault", {}, R"({"path":"/api/v1/ontology"})"));
    EXPECT_EQ(fault.status, 404);
}

}  // namespace
