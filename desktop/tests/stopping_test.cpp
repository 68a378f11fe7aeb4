// Quitting must not wait for the network: a stop request ends every wait of the
// background loops and every request or command they have under way.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "background_tasks.h"
#include "fixtures/halvo_sim.h"
#include "http.h"
#include "system/process.h"
#include "watcher.h"

namespace halvo {
namespace {

using namespace std::chrono_literals;

// A listener that never accepts and whose queue one connection fills, so the
// next connect hangs: its opening packets are dropped.
class FullListener {
public:
    // Port 0 lets the system pick a free port, and getsockname then writes it into the same
    // address, which the filler connection below reuses.
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Kept open for the object's lifetime, because closing it early could free the place in
        // the queue.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~FullListener() {
        ::close(filler_);
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

TEST(Stopping, EndsARequestWhileItConnectsOrWaitsForTheReply) {
    testing::HalvoSim sim;
    sim.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "hang"}});
    FullListener full;
    struct Case {
        const char* phase;
        std::string url;
    };
    const Case cases[] = {
        {"waiting for the reply", sim.url() + "/api/v1/dashboard/summary"},
        {"connecting", full.url()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // A fresh source for each case, since a requested stop cannot be withdrawn. It is declared
        // before the future, so it outlives the thread that uses it.
        std::stop_source stop;
        auto reply = std::async(std::launch::async, [&] {
            // The 60 s deadline lies far beyond the 5 s wait below, so an end within that wait
            // comes from the stop and not from the deadline.
            return httpRequest({.url = c.url, .deadline = std::chrono::seconds(60), .stop = stop.get_token()});
        });
        EXPECT_EQ(reply.wait_for(300ms), std::future_status::timeout) << "it should still be under way";
        stop.request_stop();
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        auto result = reply.get();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is(ErrorCode::Cancelled)) << result.error().message;
    }
    std::stop_source stopped;
    stopped.request_stop();
    // The hang fault is still set, so this call can return promptly only by noticing a token that
    // was stopped beforehand.
    auto never = httpRequest({.url = sim.url() + "/api/v1/dashboard/summary", .stop = stopped.get_token()});
    ASSERT_FALSE(never);
    EXPECT_TRUE(never.error().is(ErrorCode::Cancelled));
    sim.control("faults/clear");
}

TEST(Stopping, TheWatcherEndsDuringAHeldPollAndDuringItsPause) {
    testing::HalvoSim sim;
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held poll" : "pause");
        // The simulator serves both passes, so the first pass's request must be forgotten for the
        // count below to start at zero.
        sim.control("requests/clear");
        if (held) sim.control("fault", {{"path", "/api/v1/dashboard/summary"}, {"mode", "hang"}});
        BackgroundTasks tasks;
        AttentionWatcher watcher({});
        watcher.follow(HalvoConfig{sim.url(), testing::HalvoSim::kToken});
        tasks.start([&](std::stop_token stop) { watcher.run(stop); });
        // Waits up to 400 times 10 ms, about 4 s, for the first poll to arrive, so that the stop
        // does not come before the watcher has begun.
        for (int i = 0; i < 400 && sim.requestsTo("/api/v1/dashboard/summary").empty(); ++i)
            std::this_thread::sleep_for(10ms);
        // Exactly one request: in the second pass another would mean that the pause was already
        // over.
        ASSERT_EQ(sim.requestsTo("/api/v1/dashboard/summary").size(), 1u);
        // Stops from another thread, so that a stop that blocks shows up as a failed expectation
        // after 5 s.
        auto stopped = std::async(std::launch::async, [&] { tasks.stop(); });
        EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready) << "the watcher kept its thread";
        // Without this the hang would carry over into the second pass, which needs its poll
        // answered to reach the pause.
        sim.control("faults/clear");
    }
}

TEST(Stopping, TasksStartedAfterTheStopNeverRun) {
    BackgroundTasks tasks;
    // pauseFor returns false when a stop cuts it short, so the six hours are never waited out.
    tasks.start([](std::stop_token stop) { EXPECT_FALSE(pauseFor(6h, stop)); });
    tasks.stop();
    bool ran = false;
    tasks.start([&](std::stop_token) { ran = true; });
    // A second stop is allowed, and it comes before ran is read.
    tasks.stop();
    EXPECT_FALSE(ran);
    // A default token can never be stopped, so the pause runs its full length and returns true.
    EXPECT_TRUE(pauseFor(1ms, {}));
}

TEST(Stopping, KillsACommandUnderWay) {
    std::stop_source stop;
    auto run = std::async(std::launch::async, [&] {
        // Neither the command's own 60 s nor the 120 s timeout can explain an end within 5 s.
        return sys::runProcess({"sleep", "60"}, {.timeout = std::chrono::seconds(120), .stop = stop.get_token()});
    });
    EXPECT_EQ(run.wait_for(200ms), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    auto result = run.get();
    // A killed command is still a result, not an error; the exit code of -1 marks it.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, -1);
}

}  // namespace
}  // namespace halvo
