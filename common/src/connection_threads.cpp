#include "halvo/connection_threads.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvo {

namespace detail {

struct ConnectionState {
    ConnectionLimits limits;
    mutable std::mutex mu;
    mutable std::condition_variable idle;
    std::deque<std::function<void()>> waiting;
    size_t active = 0;
};

}  // namespace detail

namespace {

using detail::ConnectionState;

thread_local bool refusingHere = false;

// Hands a connection back to be refused, on the calling (listener's) thread.
void refuse(std::function<void()>& job) {
    refusingHere = true;
    job();
    refusingHere = false;
}

// Serves one connection, then whatever waited for a thread, then ends.
void work(const std::shared_ptr<ConnectionState>& state, std::function<void()> job) {
    while (job) {
        job();
        std::lock_guard lock(state->mu);
        job = nullptr;
        if (!state->waiting.empty()) {
            job = std::move(state->waiting.front());
            state->waiting.pop_front();
        } else if (--state->active == 0) {
            state->idle.notify_all();
        }
    }
}

class Queue : public httplib::TaskQueue {
public:
    explicit Queue(std::shared_ptr<ConnectionState> state) : state_(std::move(state)) {}

    void enqueue(std::function<void()> fn) override {
        const Overflow overflow = state_->limits.overflow;
        bool full = false;
        {
            std::lock_guard lock(state_->mu);
            full = state_->active >= state_->limits.maxThreads;
            if (full && overflow == Overflow::Wait) {
                state_->waiting.push_back(std::move(fn));
                return;
            }
            if (!full) ++state_->active;
        }
        if (full) return refuse(fn);
        // Held here as well, so that the job survives a thread that cannot be made.
        auto job = std::make_shared<std::function<void()>>(std::move(fn));
        try {
            std::thread([state = state_, job] { work(state, std::move(*job)); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): refused, or it waits for a running
            // one to finish, or is served right here when none runs; never dropped.
            std::unique_lock lock(state_->mu);
            bool othersRun = --state_->active > 0;
            if (!othersRun) state_->idle.notify_all();
            if (overflow == Overflow::Wait && othersRun) {
                state_->waiting.push_back(std::move(*job));
                return;
            }
            lock.unlock();
            if (overflow == Overflow::Refuse) return refuse(*job);
            (*job)();
        }
    }

    // Bounded, so one connection that will not end cannot hold up the server's stop.
    void shutdown() override {
        std::unique_lock lock(state_->mu);
        state_->idle.wait_for(lock, state_->limits.shutdownGrace, [&] { return state_->active == 0; });
    }

private:
    std::shared_ptr<ConnectionState> state_;
};

}  // namespace

bool ConnectionThreads::refusing() { return refusingHere; }

ConnectionThreads::ConnectionThreads(ConnectionLimits limits) : state_(std::make_shared<ConnectionState>()) {
    state_->limits = limits;
}

std::shared_ptr<ConnectionThreads> ConnectionThreads::create(ConnectionLimits limits) {
    return std::shared_ptr<ConnectionThreads>(new ConnectionThreads(limits));
}

httplib::TaskQueue* ConnectionThreads::newTaskQueue() { return new Queue(state_); }

size_t ConnectionThreads::running() const {
    std::lock_guard lock(state_->mu);
    return state_->active;
}

bool ConnectionThreads::waitIdle(std::chrono::milliseconds grace) const {
    std::unique_lock lock(state_->mu);
    return state_->idle.wait_for(lock, grace, [&] { return state_->active == 0; });
}

}  // namespace halvo
