/*
 * Checks how the desktop program looks for a release: the feed address, the wording of a finding,
 * the step from a server reply to a finding, and the loop that repeats the check. Tests that need
 * a server talk over HTTP to a HalvoSim object, steered through control() and questioned through
 * requestsTo(). The loop tests replace pause and offer in UpdateLoopDeps, so runUpdateLoop ends
 * after three pauses without waiting out the real interval. The expected texts contain 0.1.0, so
 * they hold only while that is the version the program reports as its own.
 */
#include "update_check.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/halvo_sim.h"

namespace halvo {
namespace {

using nlohmann::json;
// The path alone, without the query that releaseFeedUrl() adds; requestsTo() and the fault control
// are given this form.
const std::string kFeedPath = "/api/v1/repos/mirel/halvo/releases";

TEST(ReleaseFeedUrl, IsTheBuiltInServerFollowedByTheFeedPath) {
    EXPECT_TRUE(releaseFeedUrl().ends_with("/api/v1/repos/mirel/halvo/releases?draft=false&pre-release=false&limit=1"));
    // Together with the line above this pins both ends of the address but not the host itself, so
    // the server can change without touching the test.
    EXPECT_TRUE(releaseFeedUrl().starts_with(releaseServer()));
    EXPECT_TRUE(splitUrl(releaseFeedUrl()).has_value());
}

TEST(UpdateFinding, IsToldInWords) {
    EXPECT_EQ(describe({.state = UpdateFinding::State::Current}), "You're up to date (0.1.0)");
    EXPECT_EQ(describe({.state = UpdateFinding::State::Available, .version = "0.2.0"}),
              "Version 0.2.0 is available (you have 0.1.0).");
    // No state is set here, so the case also pins that a default UpdateFinding is worded as a
    // failure.
    EXPECT_EQ(describe({.failure = "cannot reach https://releases.example"}),
              "Could not check: cannot reach https://releases.example");
    auto available =
        toJson({.state = UpdateFinding::State::Available, .version = "0.2.0", .releasePage = "https://r/x"});
    // The whole object is compared, so an additional key in the JSON would fail the test too.
    EXPECT_EQ(available, json({{"state", "available"},
                               {"current", "0.1.0"},
                               {"latest", "0.2.0"},
                               {"releasePage", "https://r/x"},
                               {"message", "Version 0.2.0 is available (you have 0.1.0)."}}));
}

class UpdateCheckAgainstServer : public ::testing::Test {
protected:
    testing::HalvoSim server;

    // Sends the request through the real httpRequest and changes nothing but its deadline, so a
    // test can shorten the wait for a server that stays silent.
    UpdateFinding checkOnce(std::chrono::milliseconds deadline = kRequestDeadline) {
        return checkForUpdate({.server = server.url(), .send = [deadline](HttpRequest request) {
                                   request.deadline = deadline;
                                   return httpRequest(request);
                               }});
    }
};

// The rule is "different", not "newer": v0.0.9 is offered although it is lower than 0.1.0. One
// leading v is dropped before comparing, so "vv0.1.0" becomes "v0.1.0", which still differs from
// 0.1.0 and is offered. An empty tag is a release with an empty version, whereas null means there
// is nothing to offer.
TEST_F(UpdateCheckAgainstServer, AvailableOnlyForAVersionOtherThanOurs) {
    struct Case {
        json tag;  // null: no releases at all
        std::optional<std::string> shown;
        std::string page;
    };
    // The page keeps the tag as published, including its v, and percent-encodes it: in "v1.0
    // beta/2" the slash becomes %2F, so the tag stays one path segment.
    const Case cases[] = {
        {"0.1.0", std::nullopt, ""},
        {"v0.1.0", std::nullopt, ""},
        {"v0.2.0", "0.2.0", "/mirel/halvo/releases/tag/v0.2.0"},
        {"v0.0.9", "0.0.9", "/mirel/halvo/releases/tag/v0.0.9"},
        {"vv0.1.0", "v0.1.0", "/mirel/halvo/releases/tag/vv0.1.0"},
        {"v1.0 beta/2", "1.0 beta/2", "/mirel/halvo/releases/tag/v1.0%20beta%2F2"},
        {"", "", "/mirel/halvo/releases/tag/"},
        {nullptr, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.dump());
        server.control("release", {{"tag", c.tag}});
        auto finding = checkOnce();
        if (!c.shown) {
            EXPECT_EQ(finding.state, UpdateFinding::State::Current);
            continue;
        }
        ASSERT_EQ(finding.state, UpdateFinding::State::Available);
        EXPECT_EQ(finding.version, *c.shown);
        EXPECT_EQ(finding.releasePage, server.url() + c.page);
        EXPECT_EQ(updateMessage(finding.version),
                  "Version " + *c.shown + " is available (you have 0.1.0). Download from Gitea releases.");
    }
    // One request per row, including the rows that end as Current: a check neither repeats itself
    // nor skips the server.
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), std::size(cases));
}

TEST_F(UpdateCheckAgainstServer, OnlyAJsonArrayOfReleasesCountsAndAFailureSaysWhy) {
    struct Case {
        const char* name;
        json fault;
        UpdateFinding::State state;
        std::string message;
    };
    // A readable release list wins over the status: 500 with a list is Available, while 502
    // without one is reported by its number. The braces matter: {{"tag_name", "v9.0.0"}} builds an
    // object, and one more pair around it builds an array holding that object.
    const Case cases[] = {
        {"an object instead of an array",
         {{"mode", "status"}, {"status", 200}, {"body", {{"tag_name", "v9.0.0"}}}},
         UpdateFinding::State::Failed,
         "Could not check: the release feed is not a list of releases"},
        {"not JSON",
         {{"mode", "non_json"}, {"status", 200}},
         UpdateFinding::State::Failed,
         "Could not check: the release feed is not a list of releases"},
        {"an error status",
         {{"mode", "status"}, {"status", 502}},
         UpdateFinding::State::Failed,
         "Could not check: the release server answered 502"},
        {"an entry that is not a release",
         {{"mode", "status"}, {"status", 200}, {"body", {"v9.0.0"}}},
         UpdateFinding::State::Failed,
         "Could not check: the release feed is not a list of releases"},
        {"an error status with a release list",
         {{"mode", "status"}, {"status", 500}, {"body", {{{"tag_name", "v9.0.0"}}}}},
         UpdateFinding::State::Available,
         "Version 9.0.0 is available (you have 0.1.0)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json fault = c.fault;
        fault["path"] = kFeedPath;
        // The fault is used up by this row's single request, so it cannot leak into the next row.
        fault["times"] = 1;
        server.control("fault", fault);
        auto finding = checkOnce();
        EXPECT_EQ(finding.state, c.state);
        EXPECT_EQ(describe(finding), c.message);
    }
}

TEST_F(UpdateCheckAgainstServer, SilentServerCostsOneCheck) {
    server.control("fault", {{"path", kFeedPath}, {"mode", "hang"}});
    // One second replaces the default deadline, so the test does not have to wait that one out.
    auto finding = checkOnce(std::chrono::seconds(1));
    EXPECT_EQ(finding.state, UpdateFinding::State::Failed);
    EXPECT_NE(finding.failure.find("no whole reply within"), std::string::npos) << finding.failure;
    server.control("faults/clear");
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The socket is closed before returning, so the simulator can bind the port later and
// connections are refused until then.
int unusedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(UpdateLoop, ServerDownShowsNothingUntilItAnswers) {
    int port = unusedLoopbackPort();
    std::unique_ptr<testing::HalvoSim> server;

    std::vector<std::string> shown;
    int checks = 0;
    UpdateLoopDeps deps;
    deps.check.server = "http://127.0.0.1:" + std::to_string(port);
    deps.offer = [&](const UpdateFinding& finding) { shown.push_back(finding.version); };
    // Stands in for the wait between checks. Calls 1 and 2 return true and call 3 returns false,
    // which ends runUpdateLoop.
    deps.pause = [&](std::chrono::seconds interval) {
        EXPECT_EQ(interval, kUpdateCheckInterval);
        ++checks;
        if (checks <= 2) {
            EXPECT_TRUE(shown.empty()) << "shown while the server was down";
        }
        if (checks == 2) {
            // The server comes back during the second pause.
            server = std::make_unique<testing::HalvoSim>(port);
            server->control("release", {{"tag", "v0.3.0"}});
        }
        return checks < 3;
    };
    runUpdateLoop(deps);
    // Exactly one entry: failed checks are never offered, and the release is offered once.
    EXPECT_EQ(shown, std::vector<std::string>{"0.3.0"});
}

TEST(UpdateLoop, SwitchedOffItAsksNothingAndDialogsComeOneAtATime) {
    testing::HalvoSim server;
    server.control("release", {{"tag", "v0.2.0"}});
    UpdateLoopDeps off;
    off.check.server = server.url();
    off.enabled = [] { return false; };
    int pauses = 0;
    // Returns true twice and then false, so a count of 3 shows that a loop switched off keeps
    // pausing rather than ending at the first look.
    off.pause = [&](std::chrono::seconds) { return ++pauses < 3; };
    off.offer = [](const UpdateFinding&) { ADD_FAILURE() << "offered while switched off"; };
    runUpdateLoop(off);
    EXPECT_EQ(pauses, 3);
    EXPECT_TRUE(server.requestsTo(kFeedPath).empty());

    // The automatic check and two uses of "Check for Updates" at once: one dialog at a time.
    std::atomic<int> open = 0, mostOpen = 0, shown = 0;
    // Counts the dialogs open at the same moment and keeps the highest count. The 50 ms sleep
    // makes the three calls overlap if nothing holds them apart, which would push mostOpen above
    // 1.
    auto offer = [&](const UpdateFinding&) {
        int now = ++open;
        mostOpen = std::max(mostOpen.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --open;
        ++shown;
    };
    std::vector<std::thread> checks;
    for (int i = 0; i < 3; ++i)
        checks.emplace_back([&] {
            auto finding = checkForUpdate({.server = server.url()});
            if (finding.state == UpdateFinding::State::Available) offerOneAtATime(offer, finding);
        });
    // The threads use local variables by reference, and the counts are final only once all three
    // have ended.
    for (auto& t : checks) t.join();
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 3u) << "each use is one check, no loop of its own";
}

}  // namespace
}  // namespace halvo
