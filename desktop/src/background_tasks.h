#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace halvo {

// The shell's background work (the watcher, the update checks, bridge calls and
// menu actions). The tasks share one stop token: stopping wakes their pauses and
// cancels their requests at once, and then every thread is joined. Threads that
// have finished are joined as new ones start, so short tasks do not pile up.
class BackgroundTasks {
public:
    BackgroundTasks() = default;
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;
    ~BackgroundTasks() { stop(); }

    // Runs `task` on a thread of its own; does nothing once stopping has begun.
    void start(std::function<void(std::stop_token)> task);
    // Requests the stop and joins every task. Safe to call twice.
    void stop();

private:
    std::mutex mu_;
    std::stop_source stop_;
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Running> threads_;
};

// Waits `interval` or until a stop is requested, whichever comes first; true
// when the whole interval passed.
bool pauseFor(std::chrono::milliseconds interval, std::stop_token stop);

}  // namespace halvo
