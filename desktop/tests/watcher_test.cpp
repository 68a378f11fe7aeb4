/*
 * Checks the watcher that polls the dashboard summary and turns rises in pending approvals and
 * critical signals into notices. Tables cover the parsing and the wording first. Then
 * AttentionWatcher runs on the test's own thread with replaced send, notify and pause hooks, going
 * through a scripted list of replies until pause returns false. The last group runs it on a
 * background thread against HalvoSim with a 50 ms interval; there a mutex guards what the hooks
 * record, and the thread has to be stopped before the fixture goes away.
 */
#include "watcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "background_tasks.h"
#include "fixtures/halvo_sim.h"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Serves both as the body of a scripted reply and as the payload of the simulator's "summary"
// control, so both kinds of test use one shape.
json summaryOf(int approvals, int critical) {
    return {{"approvals_pending", approvals}, {"signals_by_severity", {{"critical", critical}, {"warning", 0}}}};
}

TEST(ParseDashboardSummary, ReadsTheTwoCountsAndRejectsWrongShapes) {
    struct Case {
        const char* body;
        std::optional<std::pair<long long, long long>> counts;
    };
    // A missing or null count reads as 0, and so does a body that is just null. A value of the
    // wrong type rejects the whole body: an array at the top, a number given as text, 1.5, or a
    // severity table that is a list. So an error object parses as 0 and 0, and the parser alone
    // cannot tell it from a quiet dashboard.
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
        // Stops the test on a mismatch, so c.counts is known to hold a value whenever summary
        // does.
        ASSERT_EQ(summary.has_value(), c.counts.has_value()) << c.body;
        if (summary) {
            EXPECT_EQ(summary->approvalsPending, c.counts->first) << c.body;
            EXPECT_EQ(summary->signalsCritical, c.counts->second) << c.body;
        }
    }
}

TEST(AttentionNotice, SaysWhatIsNewAndWhereLeavingOutTheViewOnScreen) {
    struct Case {
        // In order: new approvals, new critical signals, and the targets those signals are on.
        AttentionRise rise;
        std::set<std::string_view> onScreen;
        std::optional<std::string> body;  // nothing: no notice
        sys::Urgency urgency = sys::Urgency::Normal;
        std::string route;
    };
    // A notice with a critical part is Critical and leads to #/signals; with approvals alone it is
    // Normal and leads to #/ops. Two targets are joined by "and"; of four, two are named and 4 - 2
    // = 2 are counted. A part whose view is on screen is left out before urgency and route are
    // chosen, so {2, 1} with #/signals showing becomes a Normal notice about approvals.
    const Case cases[] = {
        {{2, 0, {}}, {}, "2 new approvals waiting", sys::Urgency::Normal, "#/ops"},
        {{1, 0, {}}, {}, "1 new approval waiting", sys::Urgency::Normal, "#/ops"},
        {{0, 1, {"pool:tank"}}, {}, "1 new critical signal on pool:tank", sys::Urgency::Critical, "#/signals"},
        {{2, 1, {"pool:tank"}},
         {},
         "2 new approvals waiting · 1 new critical signal on pool:tank",
         sys::Urgency::Critical,
         "#/signals"},
        {{0, 2, {"pool:tank", "host:web-01"}},
         {},
         "2 new critical signals on pool:tank and host:web-01",
         sys::Urgency::Critical,
         "#/signals"},
        {{0, 4, {"a", "b", "c", "d"}},
         {},
         "4 new critical signals on a, b and 2 more",
         sys::Urgency::Critical,
         "#/signals"},
        {{0, 1, {}}, {}, "1 new critical signal", sys::Urgency::Critical, "#/signals"},
        {{2, 0, {}}, {"#/ops"}, std::nullopt},
        {{2, 1, {"x"}}, {"#/ops"}, "1 new critical signal on x", sys::Urgency::Critical, "#/signals"},
        {{2, 1, {"x"}}, {"#/signals"}, "2 new approvals waiting", sys::Urgency::Normal, "#/ops"},
        {{0, 0, {}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.value_or("(none)"));
        auto notice = attentionNotice(c.rise, [&](std::string_view route) { return c.onScreen.contains(route); });
        ASSERT_EQ(notice.has_value(), c.body.has_value());
        // The line above has already shown that no notice was expected here, so there is nothing
        // left to compare.
        if (!notice) continue;
        EXPECT_EQ(notice->title, "Halvo");
        EXPECT_EQ(notice->body, *c.body);
        EXPECT_EQ(notice->urgency, c.urgency);
        EXPECT_EQ(notice->route, c.route);
    }
}

// Replays one summary reply per poll (nullopt: no reply at all) and records what was posted.
struct ScriptedWatch {
    // Used up from the front, one entry for each summary request; running empty is also what ends
    // run().
    std::deque<std::optional<HttpResponse>> replies;
    // Answer to every request for the signal list. By default it has no items, which is why the
    // notices expected from scripted runs name no target.
    std::string signals = R"({"items":[]})";
    std::vector<HttpRequest> requests;
    std::vector<std::string> posted;

    // Blocks the calling thread until the script is used up. The script needs at least one reply
    // to begin with; after that, pause ends the run before a poll could find the list empty.
    void run(std::optional<HalvoConfig> connection) {
        WatcherHooks hooks;
        hooks.send = [this](const HttpRequest& request) -> Result<HttpResponse> {
            requests.push_back(request);
            // Signal requests are answered without taking a scripted reply, so the number of
            // replies stays equal to the number of polls.
            if (request.url.find("/api/v1/signals") != std::string::npos) return HttpResponse{200, signals, {}};
            auto reply = replies.front();
            replies.pop_front();
            // A failed Result stands for a connection that gave no answer, as opposed to an
            // HttpResponse with an error status.
            if (!reply) return fail("connection refused");
            return *reply;
        };
        hooks.notify = [this](const sys::Notice& notice, std::stop_token) { posted.push_back(notice.body); };
        hooks.pause = [this](std::chrono::milliseconds interval, std::stop_token) {
            EXPECT_EQ(interval, kWatcherPollInterval);
            return !replies.empty();
        };
        AttentionWatcher watcher(hooks);
        watcher.follow(std::move(connection));
        // A stop is never requested here; the token is only what run() takes, and the end comes
        // from the pause hook.
        std::stop_source stop;
        watcher.run(stop.get_token());
    }
    // Counts the summary polls alone, since requests also holds the requests for the signal list.
    size_t summaryRequests() const {
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.url.ends_with("/api/v1/dashboard/summary"); });
    }
};

TEST(AttentionWatcher, ComparesApprovalsAndCriticalSignalsEachOnItsOwn) {
    auto s = [](int a, int c) { return std::optional<HttpResponse>(HttpResponse{200, summaryOf(a, c).dump(), {}}); };
    const std::optional<HttpResponse> down = std::nullopt;
    // This body would parse as 0 approvals and 0 signals. Were the status ignored, the baseline
    // would fall from 3 to 0 and the next reply of 3 would be posted as three new approvals.
    const std::optional<HttpResponse> failing = HttpResponse{500, R"({"error":"database is locked"})", {}};
    struct Case {
        const char* name;
        std::vector<std::optional<HttpResponse>> replies;
        std::vector<std::string> posted;
    };
    // Each reading becomes the next baseline, also when it is lower. For 3, 3, 5, 4, 5 the first
    // sets it, the second changes nothing, 5 - 3 posts 2, 4 lowers it silently, and 5 - 4 posts 1.
    // The two counts are compared apart, so a fall in one does not hide a rise in the other. Polls
    // without a usable reading leave the baseline alone, and if none exists yet, the first good
    // reading sets it.
    const Case cases[] = {
        {"first poll only sets the baseline", {s(9, 9)}, {}},
        {"counts 3, 3, 5, 4, 5 post twice",
         {s(3, 0), s(3, 0), s(5, 0), s(4, 0), s(5, 0)},
         {"2 new approvals waiting", "1 new approval waiting"}},
        {"a rise in approvals while critical signals fall", {s(1, 3), s(3, 1)}, {"2 new approvals waiting"}},
        {"a rise in critical signals while approvals fall", {s(3, 1), s(1, 2)}, {"1 new critical signal"}},
        {"a fall lowers the baseline", {s(5, 0), s(1, 0), s(2, 0)}, {"1 new approval waiting"}},
        {"unreadable replies change nothing", {s(3, 0), HttpResponse{200, "not json", {}}, s(3, 0)}, {}},
        {"an error status is no reading", {s(3, 0), failing, s(3, 0)}, {}},
        {"no reply changes nothing", {s(3, 0), down, s(3, 0)}, {}},
        {"no reply before the first summary", {down, s(4, 0), s(4, 1)}, {"1 new critical signal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWatch watch;
        watch.replies.assign(c.replies.begin(), c.replies.end());
        watch.run(HalvoConfig{"https://halvo.test", "tok", true});
        EXPECT_EQ(watch.posted, c.posted);
        // One request per scripted reply: a failed poll is not tried again until the next pause
        // has passed.
        EXPECT_EQ(watch.summaryRequests(), c.replies.size());
    }
}

TEST(AttentionWatcher, NamesTheTargetsOfTheNewCriticalSignalsOnly) {
    ScriptedWatch watch;
    auto s = [](int c) { return std::optional<HttpResponse>(HttpResponse{200, summaryOf(0, c).dump(), {}}); };
    // The critical count goes from 1 to 3, so the notice has to speak of 2 new signals.
    watch.replies = {s(1), s(3)};
    // Open at the first poll: sig_old. Then two more; a closed or lesser one is no news.
    watch.signals = R"({"items":[
        {"id":"sig_old","target":"host:web-01","severity":"critical","state":"raised"},
        {"id":"sig_a","target":"pool:tank","severity":"critical","state":"raised"},
        {"id":"sig_b","target":"pool:tank","severity":"critical","state":"acknowledged"},
        {"id":"sig_c","target":"host:db-01","severity":"critical","state":"resolved"},
        {"id":"sig_d","target":"host:db-01","severity":"warning","state":"raised"}]})";
    // The full list is put aside for the second poll, and the first poll gets sig_old alone. At
    // the second, sig_a and sig_b are new, and an acknowledged signal still counts as open; both
    // are on pool:tank, which is named once. sig_c is resolved and sig_d is only a warning, so
    // host:db-01 stays out.
    std::string later = watch.signals;
    watch.signals = R"({"items":[{"id":"sig_old","target":"host:web-01","severity":"critical","state":"raised"}]})";
    WatcherHooks hooks;
    // First poll reads the open ones as they were; the second sees the new list.
    int summaries = 0;
    hooks.send = [&](const HttpRequest& request) -> Result<HttpResponse> {
        watch.requests.push_back(request);
        if (request.url.ends_with("/api/v1/signals?limit=200")) return HttpResponse{200, watch.signals, {}};
        // Swaps the list while the second summary is being answered, so the signal request that
        // follows in the same poll already sees the new one.
        if (++summaries == 2) watch.signals = later;
        auto reply = *watch.replies.front();
        watch.replies.pop_front();
        return reply;
    };
    hooks.notify = [&](const sys::Notice& notice, std::stop_token) { watch.posted.push_back(notice.body); };
    hooks.pause = [&](std::chrono::milliseconds, std::stop_token) { return !watch.replies.empty(); };
    AttentionWatcher watcher(hooks);
    watcher.follow(HalvoConfig{"https://halvo.test", "tok", true});
    std::stop_source stop;
    watcher.run(stop.get_token());
    EXPECT_EQ(watch.posted, std::vector<std::string>{"2 new critical signals on pool:tank"});
    // Two polls, each asking for the summary and then for the signals; index 1 below is the first
    // signal request, which has to carry the token as well.
    ASSERT_EQ(watch.requests.size(), 4u);
    EXPECT_EQ(watch.requests[1].headers.at("Authorization"), "Bearer tok");
}

TEST(AttentionWatcher, AsksForTheSummaryWithTheTokenAndTheSharedDeadline) {
    ScriptedWatch watch;
    watch.replies = {HttpResponse{200, summaryOf(0, 0).dump(), {}}};
    watch.run(HalvoConfig{"https://halvo.test:8443/base", "s3cret", true});
    // With no critical signals in the summary the signal list is not fetched, so the poll is a
    // single request.
    ASSERT_EQ(watch.requests.size(), 1u);
    const auto& request = watch.requests[0];
    EXPECT_EQ(request.method, "GET");
    // The saved address may have a port and a path of its own; the API path is added after "/base"
    // and does not replace it.
    EXPECT_EQ(request.url, "https://halvo.test:8443/base/api/v1/dashboard/summary");
    EXPECT_EQ(request.headers.at("Authorization"), "Bearer s3cret");
    EXPECT_EQ(request.deadline, kRequestDeadline);
}

// The watcher on its own thread against the real halvo-sim, as the shell runs it.
class WatcherAgainstServer : public ::testing::Test {
protected:
    static constexpr auto kInterval = 50ms;
    testing::HalvoSim server;
    // Guards posted and readings, which the hooks fill on the watcher's thread while the test
    // reads them.
    std::mutex mu;
    std::vector<sys::Notice> posted;
    std::vector<std::optional<DashboardSummary>> readings;
    std::unique_ptr<AttentionWatcher> watcher;
    // Declared last and so destroyed first, before the watcher and the vectors that its task uses.
    BackgroundTasks tasks;

    // Leaves send and pause at their defaults, so requests and waits are real. The connection is
    // handed over before the task starts, so the first round already knows it.
    void start(std::optional<HalvoConfig> connection) {
        WatcherHooks hooks;
        hooks.interval = kInterval;
        hooks.notify = [this](const sys::Notice& notice, std::stop_token) {
            std::lock_guard lock(mu);
            posted.push_back(notice);
        };
        hooks.reading = [this](std::optional<DashboardSummary> reading) {
            std::lock_guard lock(mu);
            readings.push_back(reading);
        };
        watcher = std::make_unique<AttentionWatcher>(hooks);
        watcher->follow(std::move(connection));
        tasks.start([this](std::stop_token stop) { watcher->run(stop); });
    }
    // The task is stopped first, while the server and the watcher still exist. Clearing the faults
    // here also covers a test that an ASSERT cut short while a fault was set.
    void TearDown() override {
        tasks.stop();
        server.control("faults/clear");
    }
    HalvoConfig connection(std::string token = testing::HalvoSim::kToken) {
        return HalvoConfig{server.url(), std::move(token), true};
    }
    // Taken from the simulator's request log, so a request counts once it has arrived, even while
    // a "hang" fault holds back its answer. The figure is a running total, which is why callers
    // compare with polls() + 1 or an earlier count.
    size_t polls() { return server.requestsTo("/api/v1/dashboard/summary").size(); }
    // Waits for `count` polls in all, at most `limit`.
    bool pollsReach(size_t count, std::chrono::milliseconds limit = 5s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (polls() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Returns a copy made under the lock, so the caller can inspect it while the watcher goes on
    // posting.
    std::vector<sys::Notice> notices() {
        std::lock_guard lock(mu);
        return posted;
    }
};

TEST_F(WatcherAgainstServer, FollowsTheConnectionForgottenAtOnceAndSavedAgainWithoutARestart) {
    server.control("requests/clear");
    start(std::nullopt);
    std::this_thread::sleep_for(kInterval * 4);
    EXPECT_EQ(polls(), 0u) << "nothing to watch yet";

    watcher->follow(connection());
    ASSERT_TRUE(pollsReach(3)) << "a saved connection is polled at once, then every interval";

    // Forgotten while a request is held: the request is cut and nothing follows.
    server.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "hang"}});
    // The target is computed after the fault is set, so the request waited for is one the
    // simulator holds, and the watcher is in the middle of it when the connection is forgotten.
    ASSERT_TRUE(pollsReach(polls() + 1));
    auto asked = std::chrono::steady_clock::now();
    watcher->follow(std::nullopt);
    server.control("faults/clear");
    size_t after = polls();
    // Eight intervals, 400 ms, with the fault already cleared: a watcher that still polled would
    // show up in the count.
    std::this_thread::sleep_for(kInterval * 8);
    EXPECT_EQ(polls(), after) << "no request once forgotten";
    {
        std::lock_guard lock(mu);
        ASSERT_FALSE(readings.empty());
        EXPECT_FALSE(readings.back()) << "the tray is told nothing is known";
    }

    watcher->follow(connection());
    EXPECT_TRUE(pollsReach(after + 1, kInterval * 4)) << "polled within one interval of the new connection";
    // Measured from just before the connection was forgotten, so sitting out a held request for
    // longer than five seconds would show here.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

// A 401 is unlike other failures: it posts one notice and ends the polling until follow() brings a
// connection, whereas the 503 in the next test is polled again and again without a word.
TEST_F(WatcherAgainstServer, ASessionRefusedSaysSignInAgainOnceAndWaitsForANewConnection) {
    server.control("fault", {{"path", "/api/v1/dashboard/summary"},
                             {"mode", "status"},
                             {"status", 401},
                             {"body", {{"error", "unauthorized"}}}});
    start(connection());
    ASSERT_TRUE(pollsReach(1));
    std::this_thread::sleep_for(kInterval * 6);
    EXPECT_EQ(polls(), 1u) << "paused after the 401";
    auto got = notices();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "Halvo: sign in again");
    EXPECT_EQ(got[0].body, server.url() + " no longer accepts the saved connection. Open Halvo to sign in again.");

    server.control("faults/clear");
    // Set before the new connection is followed, so that its first reading, 1, becomes the
    // baseline.
    server.control("summary", summaryOf(1, 0));
    watcher->follow(connection());
    // The total includes the poll that got the 401, so the second one is the first under the new
    // connection. Only then is the count raised to 3; raised earlier, 3 would be the baseline and
    // no notice would follow.
    ASSERT_TRUE(pollsReach(2, kInterval * 4));
    server.control("summary", summaryOf(3, 0));
    // Waits up to 200 x 10 ms, two seconds, and leaves early once the second notice is there.
    for (int i = 0; i < 200 && notices().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    got = notices();
    ASSERT_EQ(got.size(), 2u) << "the sign-in notice is not repeated; the rise is told";
    EXPECT_EQ(got[1].body, "2 new approvals waiting");
}

TEST_F(WatcherAgainstServer, AServerAwayPostsNothingAndWithoutATokenNothingIsAsked) {
    server.control("requests/clear");
    start(connection(""));
    std::this_thread::sleep_for(kInterval * 4);
    EXPECT_EQ(polls(), 0u);

    server.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "status"}, {"status", 503}});
    watcher->follow(connection());
    // Four polls show that the watcher kept asking through the 503 replies, which gives the empty
    // notice list below its meaning.
    ASSERT_TRUE(pollsReach(4));
    EXPECT_TRUE(notices().empty());
}

TEST_F(WatcherAgainstServer, ASilentServerCostsOnePollNotTheLoop) {
    // Just the first request hangs. It is given up after the one-second deadline set below, and
    // the next two polls follow at 50 ms intervals, well within the five seconds allowed.
    server.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "hang"}, {"times", 1}});
    // Built here rather than through start(), because the send hook has to shorten the deadline.
    WatcherHooks hooks;
    hooks.interval = kInterval;
    hooks.send = [](HttpRequest request) {
        request.deadline = std::chrono::seconds(1);
        return httpRequest(request);
    };
    watcher = std::make_unique<AttentionWatcher>(hooks);
    watcher->follow(connection());
    tasks.start([this](std::stop_token stop) { watcher->run(stop); });
    EXPECT_TRUE(pollsReach(3, 5s));
}

}  // namespace
}  // namespace halvo
