/*
 * Runs tasks on threads that share one stop token, and offers a pause that a stop cuts short.
 */
#include "background_tasks.h"

#include <condition_variable>

namespace halvo {

void BackgroundTasks::start(std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mu_);
    if (stop_.stop_requested()) return;
    threads_.emplace_back([task = std::move(task), token = stop_.get_token()] { task(token); });
}

void BackgroundTasks::stop() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(mu_);
        stop_.request_stop();
        // Emptying the list under the lock leaves a second stop nothing to join.
        running.swap(threads_);
    }
    // Joined without the lock, so a task that calls start meanwhile can return instead of
    // deadlocking.
    for (auto& thread : running) thread.join();
}

bool pauseFor(std::chrono::milliseconds interval, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    // The predicate stays false, so a spurious wake does not end the pause early.
    wake.wait_for(lock, stop, interval, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace halvo
