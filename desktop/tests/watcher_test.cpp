/*
 * Feeds canned dashboard summaries to the watcher and checks which notifications come out. The
 * parser is tested first on a table of bodies. The polling loop then runs with its send, notify
 * and pause hooks replaced by recorders, and after that against a simulated server over HTTP. In
 * both setups the pause hook ends the loop by returning false, so the script of a test decides how
 * many polls take place and no test waits for the real interval.
 */
#include "watcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "fixtures/halvo_sim.h"

namespace halvo {
namespace {

using Notification = std::pair<std::string, std::string>;
using nlohmann::json;

json summaryOf(int approvals, int critical) {
    return {{"approvals_pending", approvals}, {"signals_by_severity", {{"critical", critical}, {"warning", 0}}}};
}

// A count that is absent or null reads as 0, and so does a body of null. A count of the wrong
// type, a list where an object belongs, or text that is not JSON gives no summary. An error object
// therefore parses as 0 and 0, which the 401 test further down depends on.
TEST(ParseDashboardSummary, ReadsTheTwoCountsAndRejectsWrongShapes) {
    struct Case {
        const char* body;
        // nullopt means the parser must refuse the body.
        std::optional<std::pair<long long, long long>> counts;
    };
    const Case cases[] = {
        {R"({"approvals_pending":2,"signals_by_severity":{"critical":1,"warning":7},"health":{}})", {{2, 1}}},
        {R"({"error":"unauthorized"})", {{0, 0}}},
        {R"({"approvals_pending":null,"signals_by_severity":null})", {{0, 0}}},
        {"null", {{0, 0}}},
        {"[]", std::nullopt},
        {R"({"approvals_pending":"2"})", std::nullopt},
        {R"({"approvals_pending":1.5})", std::nullopt},
        {R"({"signals_by_severity":[1]})", std::nullopt},
        {"<html>bad gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto summary = parseDashboardSummary(c.body);
        // ASSERT leaves the test on a mismatch, so a summary that exists below guarantees that
        // c.counts can be dereferenced.
        ASSERT_EQ(summary.has_value(), c.counts.has_value()) << c.body;
        if (summary) {
            EXPECT_EQ(summary->approvalsPending, c.counts->first) << c.body;
            EXPECT_EQ(summary->signalsCritical, c.counts->second) << c.body;
        }
    }
}

// Replays one reply per poll (nullopt: no reply at all) and records what was posted.
struct ScriptedWatch {
    // One entry is used up per send. The queue must not be empty when send runs, because front()
    // on an empty deque is undefined; the pause hook keeps to this by ending the loop once the
    // last reply is gone.
    std::deque<std::optional<std::string>> replies;
    std::vector<HttpRequest> requests;
    std::vector<std::chrono::seconds> pauses;
    std::vector<Notification> posted;

    // The hooks capture this, so the ScriptedWatch has to stay alive and in place while the
    // watcher runs.
    WatcherDeps deps() {
        WatcherDeps d;
        d.send = [this](const HttpRequest& request) -> Result<HttpResponse> {
            requests.push_back(request);
            auto reply = replies.front();
            replies.pop_front();
            // A transport failure, as opposed to a garbled body, which arrives as an ordinary 200.
            if (!reply) return fail("connection refused");
            return HttpResponse{200, *reply, {}};
        };
        d.notify = [this](const std::string& title, const std::string& message) {
            posted.emplace_back(title, message);
        };
        // Runs after the last poll too. With one scripted reply there is one request, then one
        // recorded pause that returns false, so requests and pauses both match the number of
        // replies.
        d.pause = [this](std::chrono::seconds interval) {
            pauses.push_back(interval);
            return !replies.empty();
        };
        return d;
    }
};

// What counts is the sum of both numbers against the last readable poll. From (1, 3) to (3, 1) the
// sum stays 4 and nothing is posted; 5, 1, 2 posts at 2 because the fall to 1 became the new
// baseline.
TEST(WatchDashboard, PostsOnlyWhenTheCountRisesAboveThePreviousPoll) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> replies;
        std::vector<std::string> messages;
    };
    auto s = [](int a, int c) { return std::optional<std::string>(summaryOf(a, c).dump()); };
    const std::optional<std::string> down = std::nullopt;
    // In the two "changes nothing" cases a failed poll must not count as 0, or the second 3 would
    // look like a rise. In the last case the first readable sum, 4, is the baseline and 5 is the
    // rise.
    const Case cases[] = {
        {"first poll only sets the baseline", {s(9, 9)}, {}},
        {"rise in approvals, equal fall in critical", {s(1, 3), s(3, 1)}, {}},
        {"a fall lowers the baseline", {s(5, 0), s(1, 0), s(2, 0)}, {"2 pending approval(s), 0 critical signal(s)"}},
        {"unreadable reply changes nothing", {s(3, 0), "not json", "[]", s(3, 0)}, {}},
        {"no reply changes nothing", {s(3, 0), down, s(3, 0)}, {}},
        {"no reply before the first summary",
         {down, s(4, 0), s(4, 1)},
         {"4 pending approval(s), 1 critical signal(s)"}},
    };
    for (const auto& c : cases) {
        ScriptedWatch watch;
        watch.replies.assign(c.replies.begin(), c.replies.end());
        watchDashboard(HalvoConfig{"https://halvo.test", "tok", true}, watch.deps());

        std::vector<Notification> expected;
        for (const auto& m : c.messages) expected.emplace_back("Halvo", m);
        EXPECT_EQ(watch.posted, expected) << c.name;
        EXPECT_EQ(watch.requests.size(), c.replies.size()) << c.name;
        // Failed polls wait the same interval as good ones.
        EXPECT_EQ(watch.pauses, std::vector<std::chrono::seconds>(c.replies.size(), kWatcherPollInterval)) << c.name;
    }
}

TEST(WatchDashboard, AsksForTheSummaryWithTheTokenAndTheSharedDeadline) {
    ScriptedWatch watch;
    watch.replies = {summaryOf(0, 0).dump()};
    // The base URL has a port and a path of its own, which shows that the API path is appended to
    // it rather than replacing it.
    watchDashboard(HalvoConfig{"https://halvo.test:8443/base", "s3cret", true}, watch.deps());
    ASSERT_EQ(watch.requests.size(), 1u);
    const auto& request = watch.requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://halvo.test:8443/base/api/v1/dashboard/summary");
    EXPECT_EQ(request.headers.at("Authorization"), "Bearer s3cret");
    EXPECT_EQ(request.deadline, kRequestDeadline);
}

// No connection, an empty token and an empty URL each end the call before the first send or pause.
TEST(WatchDashboard, ReturnsAtOnceWithoutSomethingToWatch) {
    const std::optional<HalvoConfig> connections[] = {
        std::nullopt,
        HalvoConfig{"https://halvo.test", "", true},
        HalvoConfig{"", "tok", true},
    };
    for (const auto& connection : connections) {
        ScriptedWatch watch;
        // A queued reply lets an unwanted request show up in the record instead of popping an
        // empty deque.
        watch.replies = {summaryOf(1, 1).dump()};
        watchDashboard(connection, watch.deps());
        EXPECT_TRUE(watch.requests.empty());
        EXPECT_TRUE(watch.pauses.empty());
    }
}

// The same loop over real HTTP: each pause moves the server to the next summary.
class WatchDashboardAgainstServer : public ::testing::Test {
protected:
    testing::HalvoSim server;
    std::vector<Notification> posted;
    std::vector<json> upcoming;  // summaries for the polls after the first

    // send is not set here, so the watcher keeps the one WatcherDeps comes with.
    WatcherDeps deps() {
        WatcherDeps d;
        d.notify = [this](const std::string& title, const std::string& message) {
            posted.emplace_back(title, message);
        };
        // The server is switched before true is returned, so the next poll already sees the new
        // summary. The loop makes one poll more than upcoming has entries.
        d.pause = [this](std::chrono::seconds) {
            if (upcoming.empty()) return false;
            server.control("summary", upcoming.front());
            upcoming.erase(upcoming.begin());
            return true;
        };
        return d;
    }
    HalvoConfig connection(std::string token = testing::HalvoSim::kToken) {
        return HalvoConfig{server.url(), std::move(token), true};
    }
};

// The sums are 3, 3, 5, 4, 5. The steps 3 to 5 and 4 to 5 post; the equal sum and the fall do not.
TEST_F(WatchDashboardAgainstServer, CountsThreeThreeFiveFourFivePostTwice) {
    server.control("summary", summaryOf(3, 0));
    upcoming = {summaryOf(1, 2), summaryOf(5, 0), summaryOf(2, 2), summaryOf(4, 1)};
    watchDashboard(connection(), deps());

    EXPECT_EQ(posted, (std::vector<Notification>{{"Halvo", "5 pending approval(s), 0 critical signal(s)"},
                                                 {"Halvo", "4 pending approval(s), 1 critical signal(s)"}}));
    auto requests = server.requestsTo("/api/v1/dashboard/summary");
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& r : requests) EXPECT_EQ(r["auth"], "valid");
}

// The error body reads as zero counts and becomes the baseline, so the 2 that follows is a rise.
// Had the 401 been skipped as unreadable, 2 would have been the baseline and nothing would be
// posted.
TEST_F(WatchDashboardAgainstServer, JsonErrorReplyThenCountOfTwoPostsOnce) {
    server.control("fault", {{"path", "/api/v1/dashboard/summary"},
                             {"mode", "status"},
                             {"status", 401},
                             {"body", {{"error", "unauthorized"}}},
                             {"times", 1}});
    server.control("summary", summaryOf(2, 0));
    upcoming = {summaryOf(2, 0)};
    watchDashboard(connection(), deps());
    EXPECT_EQ(posted, (std::vector<Notification>{{"Halvo", "2 pending approval(s), 0 critical signal(s)"}}));
}

TEST_F(WatchDashboardAgainstServer, WithoutATokenNoRequestIsSent) {
    // Empties the request record so the check below counts from here.
    server.control("requests/clear");
    watchDashboard(connection(""), deps());
    EXPECT_TRUE(server.requestsTo("/api/v1/dashboard/summary").empty());
    EXPECT_TRUE(posted.empty());
}

TEST_F(WatchDashboardAgainstServer, SilentServerCostsOnePollNotTheLoop) {
    server.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "hang"}});
    int pauses = 0;
    WatcherDeps d = deps();
    // Takes the request by value to shorten its deadline to one second, so two hanging polls take
    // about two seconds.
    d.send = [](HttpRequest request) {
        request.deadline = std::chrono::seconds(1);
        return httpRequest(request);
    };
    // True after the first poll, false after the second. Reaching 2 proves that the loop went on
    // after a timeout.
    d.pause = [&](std::chrono::seconds) { return ++pauses < 2; };
    watchDashboard(connection(), d);
    EXPECT_EQ(pauses, 2);
    EXPECT_TRUE(posted.empty());
    server.control("faults/clear");
}

}  // namespace
}  // namespace halvo
