/*
 * Exercises the ConnectionThreads task queue with jobs that block on a Gate, so the number of busy
 * threads is known before anything is asserted. The tests cover queueing past the cap, refusing
 * past it, a shutdown that outlasts its grace, and a real httplib server. They wait for the
 * expected jobs to start, check the state, then release the gate. Jobs point back at their Gate,
 * so they must finish before it goes out of scope.
 */
#include "halvo/connection_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace halvo {
namespace {

using namespace std::chrono_literals;

// Jobs that run until released, so a test can hold connections open.
struct Gate {
    // Guards started and open; a test that reads started directly has to take it too.
    std::mutex mu;
    std::condition_variable changed;
    int started = 0;
    bool open = false;

    std::function<void()> job() {
        return [this] {
            std::unique_lock lock(mu);
            // Counted before the wait, so waitStarted also sees jobs that are still held. After
            // release the wait returns at once and later jobs run straight through.
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        };
    }
    bool waitStarted(int count) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, 10s, [&] { return started >= count; });
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        changed.notify_all();
    }
};

TEST(ConnectionThreads, ServesEachOnItsOwnThreadUpToTheCapThenQueues) {
    auto threads = ConnectionThreads::create({.maxThreads = 3, .shutdownGrace = 10s});
    std::unique_ptr<httplib::TaskQueue> queue(threads->newTaskQueue());
    Gate gate;
    for (int i = 0; i < 5; ++i) queue->enqueue(gate.job());
    ASSERT_TRUE(gate.waitStarted(3));
    EXPECT_EQ(threads->running(), 3u);
    {
        std::lock_guard lock(gate.mu);
        EXPECT_EQ(gate.started, 3) << "beyond the cap a connection waits for a thread";
    }
    gate.release();
    ASSERT_TRUE(gate.waitStarted(5));
    // The gate is already open, so the jobs can end well inside the grace and no thread should be
    // left.
    queue->shutdown();
    EXPECT_EQ(threads->running(), 0u);
}

TEST(ConnectionThreads, RefusePastTheCapHandsTheConnectionBackAtOnce) {
    auto threads = ConnectionThreads::create({.maxThreads = 2, .shutdownGrace = 10s, .overflow = Overflow::Refuse});
    std::unique_ptr<httplib::TaskQueue> queue(threads->newTaskQueue());
    Gate gate;
    std::atomic<int> refused = 0;
    auto job = [&] {
        // This branch must not enter the gate: a refused job runs on the test's own thread, which
        // would then block before it could reach release.
        if (ConnectionThreads::refusing()) return void(++refused);
        gate.job()();
    };
    for (int i = 0; i < 2; ++i) queue->enqueue(job);
    ASSERT_TRUE(gate.waitStarted(2));
    for (int i = 0; i < 3; ++i) queue->enqueue(job);
    EXPECT_EQ(refused, 3) << "refused on the caller's thread, before enqueue returned";
    EXPECT_FALSE(ConnectionThreads::refusing());

    gate.release();
    // Both held jobs must be gone before the next enqueue, or the sixth job could still find the
    // cap of 2 reached and be refused.
    ASSERT_TRUE(threads->waitIdle(5s));
    queue->enqueue(job);
    EXPECT_TRUE(threads->waitIdle(5s));
    std::lock_guard lock(gate.mu);
    EXPECT_EQ(gate.started, 3) << "below the cap again, a connection is served";
}

TEST(ConnectionThreads, ShutdownWaitsAtMostTheGraceAndLateThreadsOutliveTheQueue) {
    auto threads = ConnectionThreads::create({.maxThreads = 8, .shutdownGrace = 50ms});
    Gate gate;
    {
        std::unique_ptr<httplib::TaskQueue> queue(threads->newTaskQueue());
        queue->enqueue(gate.job());
        ASSERT_TRUE(gate.waitStarted(1));
        auto stopped = std::async(std::launch::async, [&] { queue->shutdown(); });
        // The held job cannot end by itself, so shutdown can return only by giving up after its 50
        // ms.
        EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
    }
    // The queue is destroyed by now, yet the held job still counts as running.
    EXPECT_FALSE(threads->waitIdle(0ms));
    gate.release();
    EXPECT_TRUE(threads->waitIdle(5s));
}

// A real server: a held request does not keep a second one from being answered.
TEST(ConnectionThreads, AHeldRequestDoesNotStarveAShortOne) {
    auto threads = ConnectionThreads::create({.maxThreads = 4, .shutdownGrace = 1s});
    httplib::Server server;
    server.new_task_queue = [threads] { return threads->newTaskQueue(); };
    Gate gate;
    server.Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        gate.job()();
        res.set_content("held", "text/plain");
    });
    server.Get("/now", [](const httplib::Request&, httplib::Response& res) { res.set_content("now", "text/plain"); });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });

    httplib::Client holding("127.0.0.1", port);
    auto held = std::async(std::launch::async, [&] { return holding.Get("/hold"); });
    // Makes sure the first request occupies a thread before the second one is sent.
    ASSERT_TRUE(gate.waitStarted(1));
    httplib::Client quick("127.0.0.1", port);
    auto answer = quick.Get("/now");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "now");

    gate.release();
    EXPECT_EQ(held.get()->body, "held");
    // Stopping makes listen_after_bind return; without it the join would wait forever.
    server.stop();
    listener.join();
}

}  // namespace
}  // namespace halvo
