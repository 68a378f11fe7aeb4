#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace halvo {

// The shell's background loops (the watcher, the update checks). They share one
// stop token: stopping wakes their pauses and cancels their requests at once,
// and then every thread is joined.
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
    std::vector<std::thread> threads_;
};

// Waits `interval` or until a stop is requested, whichever comes first; true
// when the whole interval passed.
bool pauseFor(std::chrono::milliseconds interval, std::stop_token stop);

}  // namespace halvo
