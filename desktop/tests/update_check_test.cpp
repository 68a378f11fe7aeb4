/*
 * Runs the update check loop against a simulated release server and records the dialogs it asks
 * for. The loop receives its feed address, request function, dialog and pause through
 * UpdateCheckDeps, so tests replace the long wait with a callback whose return value decides
 * whether another check follows. Most tests do a single check; others follow the loop across a
 * server outage or run several loops on separate threads. Failed or unusable replies are expected
 * to show nothing.
 */
#include "update_check.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/halvo_sim.h"

namespace halvo {
namespace {

using nlohmann::json;
// The path without its query, as used both for setting faults and for looking up recorded
// requests.
const std::string kFeedPath = "/api/v1/repos/mirel/halvo/releases";

TEST(ReleaseFeedUrl, IsTheBuiltInServerFollowedByTheFeedPath) {
    EXPECT_TRUE(releaseFeedUrl().ends_with("/api/v1/repos/mirel/halvo/releases?draft=false&pre-release=false&limit=1"));
    // A malformed built-in address would otherwise only show up as checks that silently find
    // nothing.
    EXPECT_TRUE(splitUrl(releaseFeedUrl()).has_value());
}

// GoogleTest builds a new fixture for each test, so every test starts with its own server and no
// dialogs; cases looped inside one test share both.
class UpdateCheckAgainstServer : public ::testing::Test {
protected:
    testing::HalvoSim server;
    std::vector<std::pair<std::string, std::string>> dialogs;

    // One check, no pause.
    void checkOnce(std::chrono::milliseconds deadline = kRequestDeadline) {
        UpdateCheckDeps deps;
        deps.feedUrl = server.releaseFeedUrl();
        // Overrides the deadline the check put on its request, so that a test with a hanging
        // server can finish quickly.
        deps.send = [deadline](HttpRequest request) {
            request.deadline = deadline;
            return httpRequest(request);
        };
        deps.showDialog = [this](const std::string& title, const std::string& message) {
            dialogs.emplace_back(title, message);
        };
        // Returning false ends the loop after its first check.
        deps.pause = [](std::chrono::seconds) { return false; };
        runUpdateCheck(deps);
    }
};

TEST_F(UpdateCheckAgainstServer, DialogOnlyForAVersionOtherThanOurs) {
    struct Case {
        json tag;  // null: no releases at all
        std::optional<std::string> shown;
    };
    // Exactly one leading "v" is removed: "vv0.1.0" becomes "v0.1.0", which differs from 0.1.0 and
    // is shown. The test is for inequality, not for newer, so 0.0.9 is offered too, and an empty
    // tag gives a dialog with an empty version.
    const Case cases[] = {
        {"0.1.0", std::nullopt}, {"v0.1.0", std::nullopt}, {"v0.2.0", "0.2.0"},
        {"v0.0.9", "0.0.9"},     {"vv0.1.0", "v0.1.0"},    {"", ""},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        server.control("release", {{"tag", c.tag}});
        checkOnce();
        if (!c.shown) {
            EXPECT_TRUE(dialogs.empty()) << c.tag;
            continue;
        }
        ASSERT_EQ(dialogs.size(), 1u) << c.tag;
        EXPECT_EQ(dialogs[0].first, "Update Available");
        EXPECT_EQ(dialogs[0].second,
                  "Version " + *c.shown + " is available (you have 0.1.0). Download from Gitea releases.");
    }
    // One request per case, including those that showed nothing, proves that silence came from the
    // answer and not from a skipped check.
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), std::size(cases));
}

TEST_F(UpdateCheckAgainstServer, OnlyAJsonArrayOfReleasesCounts) {
    struct Case {
        const char* name;
        json fault;
        bool shown;
    };
    // The body decides, not the status: a usable list sent with status 500 still produces a
    // dialog, while status 200 with the wrong shape does not.
    const Case cases[] = {
        {"an object instead of an array",
         {{"mode", "status"}, {"status", 200}, {"body", {{"tag_name", "v9.0.0"}}}},
         false},
        {"not JSON", {{"mode", "non_json"}, {"status", 200}}, false},
        {"an entry that is not a release", {{"mode", "status"}, {"status", 200}, {"body", {"v9.0.0"}}}, false},
        {"an error status with a release list",
         {{"mode", "status"}, {"status", 500}, {"body", {{{"tag_name", "v9.0.0"}}}}},
         true},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        json fault = c.fault;
        fault["path"] = kFeedPath;
        fault["times"] = 1;
        server.control("fault", fault);
        checkOnce();
        EXPECT_EQ(dialogs.size(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST_F(UpdateCheckAgainstServer, SilentServerCostsOneCheckNotTheLoop) {
    server.control("fault", {{"path", kFeedPath}, {"mode", "hang"}});
    // The 1-second deadline turns the hang into a failed request, after which the check must
    // return normally.
    checkOnce(std::chrono::seconds(1));
    EXPECT_TRUE(dialogs.empty());
    server.control("faults/clear");
}

// Binding to port 0 makes the kernel pick a port. Once the socket is closed nothing listens there,
// so connections fail until the simulator is started on that number.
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

TEST(UpdateCheck, ServerDownShowsNothingUntilItAnswers) {
    int port = unusedLoopbackPort();
    std::unique_ptr<testing::HalvoSim> server;

    std::vector<std::string> shown;
    int checks = 0;
    UpdateCheckDeps deps;
    deps.feedUrl = "http://127.0.0.1:" + std::to_string(port) + std::string(kReleaseFeedPath);
    deps.showDialog = [&](const std::string&, const std::string& message) { shown.push_back(message); };
    // Runs after each check. Checks 1 and 2 find no server, the second pause starts it, check 3
    // shows the dialog, and the third pause returns false (3 < 3) to end the loop.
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
    // Runs on the test's own thread, so the captured variables need no lock.
    runUpdateCheck(deps);
    EXPECT_EQ(shown, std::vector<std::string>{updateMessage("0.3.0")});
}

// Starts loops as the shell does (one at start-up, one per "Check for Updates")
// and counts those still running; its destructor wakes them from their pause.
class LoopLauncher {
public:
    explicit LoopLauncher(UpdateCheckDeps deps) : deps_(std::move(deps)) {}
    // The flag is set under the mutex so that a loop about to sleep cannot miss the wake-up. The
    // lock is released before joining because each loop needs it to leave its pause and to lower
    // the count.
    ~LoopLauncher() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& loop : loops_) loop.join();
    }
    void start() {
        std::lock_guard lock(mutex_);
        // Counted before the thread exists, so running() includes a loop as soon as start()
        // returns.
        ++running_;
        loops_.emplace_back([this] {
            // Each loop works on its own copy, so setting its pause leaves the shared deps_
            // untouched.
            UpdateCheckDeps deps = deps_;
            deps.pause = [this](std::chrono::seconds interval) {
                std::unique_lock lock(mutex_);
                // wait_for returns the value of stopping_: a plain timeout gives true and another
                // check, a stop gives false and ends the loop.
                return !wake_.wait_for(lock, interval, [this] { return stopping_; });
            };
            runUpdateCheck(deps);
            std::lock_guard done(mutex_);
            --running_;
        });
    }
    int running() {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    UpdateCheckDeps deps_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int running_ = 0;
    std::vector<std::thread> loops_;
};

TEST_F(UpdateCheckAgainstServer, EachCheckForUpdatesAddsOneLoopAndDialogsComeOneAtATime) {
    server.control("release", {{"tag", "v0.2.0"}});
    // Atomic because the dialog callback runs on the loops' threads while the test thread reads
    // the counts. Declared before the launcher, they outlive its threads.
    std::atomic<int> shown = 0, open = 0, mostOpen = 0;
    UpdateCheckDeps deps;
    deps.feedUrl = server.releaseFeedUrl();
    deps.showDialog = [&](const std::string&, const std::string&) {
        int now = ++open;
        mostOpen = std::max(mostOpen.load(), now);
        // Keeping the dialog open for 50 ms gives overlapping loops time to collide. The callback
        // takes no lock, so a maximum of 1 means runUpdateCheck itself serialises dialogs across
        // threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --open;
        ++shown;
    };
    {
        LoopLauncher launcher(deps);
        launcher.start();  // at start-up
        const int uses = 2;
        for (int i = 0; i < uses; ++i) launcher.start();  // "Check for Updates"

        for (int i = 0; i < 400 && shown < uses + 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(shown, uses + 1);
        // Showing a dialog does not end a loop; it goes on to its pause and stays counted.
        EXPECT_EQ(launcher.running(), uses + 1);  // all waiting out their 6 hours
        EXPECT_EQ(mostOpen, 1);
    }
    // The launcher has joined its threads by now, so the count is final: three loops, one check
    // each.
    EXPECT_EQ(server.requestsTo(kFeedPath).size(), 3u);
}

}  // namespace
}  // namespace halvo
