/*
 * Keeps delayed callbacks in a heap guarded by mu_, from which one thread takes the earliest, or
 * the first submitted when times are equal.
 */
#include "scheduler.h"

namespace sim {

Scheduler::Scheduler() : thread_([this] { run(); }) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        items_.push(Item{std::chrono::steady_clock::now() + delay, seq_++, std::move(fn)});
    }
    cv_.notify_one();
}

void Scheduler::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        items_ = {};
    }
    cv_.notify_all();
    // A callback may call stop() on this very thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Scheduler::run() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        if (items_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto at = items_.top().at;
        if (std::chrono::steady_clock::now() < at) {
            // A new item also wakes this wait, and the loop then looks at the top again, since the
            // new one may be due sooner.
            cv_.wait_until(lock, at);
            continue;
        }
        // top() is const, hence the cast. The order depends on at and seq, so moving fn out leaves
        // the heap valid for pop.
        auto fn = std::move(const_cast<Item&>(items_.top()).fn);
        items_.pop();
        // Runs the callback without the lock, so it can call after() itself without a deadlock.
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace sim
