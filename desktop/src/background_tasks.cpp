/*
 * Runs tasks on threads that share one stop token: start joins finished threads as it adds a new
 * one, and stop requests the stop, then joins the rest.
 */
#include "background_tasks.h"

#include <condition_variable>

namespace halvo {

void BackgroundTasks::start(std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mu_);
    // Checked under the lock that stop holds while it empties the list, so no thread can be added
    // after that.
    if (stop_.stop_requested()) return;
    std::erase_if(threads_, [](Running& running) {
        if (!running.done->load()) return false;
        running.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([task = std::move(task), token = stop_.get_token(), done] {
                            task(token);
                            done->store(true);
                        }),
                        done});
}

void BackgroundTasks::stop() {
    // Swapped out so that the joins run unlocked; a task that calls start meanwhile would
    // otherwise deadlock with them.
    std::vector<Running> running;
    {
        std::lock_guard lock(mu_);
        stop_.request_stop();
        running.swap(threads_);
    }
    for (auto& entry : running) {
        // A task that ends the set (a menu's Quit) cannot wait for itself.
        if (entry.thread.get_id() == std::this_thread::get_id())
            entry.thread.detach();
        else
            entry.thread.join();
    }
}

bool pauseFor(std::chrono::milliseconds interval, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    // The predicate stays false, so a spurious wake-up cannot cut the pause short.
    wake.wait_for(lock, stop, interval, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace halvo
